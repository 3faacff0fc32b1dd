list(APPEND TW_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/BassAnalyzerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisJsonTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisGoldenTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderedBassTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SideChainDetectorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SideChainReferenceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaFiltersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StemTest.cpp)
# Bass lines are rendered with a General MIDI synthesiser for a check beyond sine tones.
find_program(TW_FLUIDSYNTH fluidsynth)
find_file(TW_GM_SOUNDFONT FluidR3_GM.sf2 PATHS /usr/share/sounds/sf2 NO_DEFAULT_PATH)
if(NOT TW_FLUIDSYNTH)
  set(TW_FLUIDSYNTH "")
endif()
if(NOT TW_GM_SOUNDFONT)
  set(TW_GM_SOUNDFONT "")
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/RenderedBassTest.cpp PROPERTIES COMPILE_DEFINITIONS
  "TW_FLUIDSYNTH=\"${TW_FLUIDSYNTH}\";TW_GM_SOUNDFONT=\"${TW_GM_SOUNDFONT}\"")

# The chroma hand-off between the audio thread, the worker and the editor, under
# ThreadSanitizer: the units are compiled into the test itself, instrumented. (Not in the
# AddressSanitizer build: the two sanitizers cannot be combined.)
if(NOT TARNWELL_SANITIZE)
  add_executable(tw_chroma_tsan
    ${CMAKE_CURRENT_LIST_DIR}/ChromaThreadsTest.cpp
    ${CMAKE_SOURCE_DIR}/Source/listening/ChromaFeed.cpp
    ${CMAKE_SOURCE_DIR}/Source/listening/ChromaFilters.cpp
    ${CMAKE_SOURCE_DIR}/Source/listening/WorkerWake.cpp
    ${CMAKE_SOURCE_DIR}/Source/listening/ChromaAnalyser.cpp
    ${CMAKE_SOURCE_DIR}/Source/listening/SideChainDetector.cpp
    ${CMAKE_SOURCE_DIR}/Source/playback/CpuPath.cpp)
  target_include_directories(tw_chroma_tsan PRIVATE ${CMAKE_SOURCE_DIR}/Source)
  target_compile_options(tw_chroma_tsan PRIVATE -fsanitize=thread -g -O1)
  target_link_options(tw_chroma_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(tw_chroma_tsan PRIVATE doctest::doctest)
  add_test(NAME "listening: chroma hand-off under ThreadSanitizer" COMMAND tw_chroma_tsan)
  set_tests_properties("listening: chroma hand-off under ThreadSanitizer" PROPERTIES
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()

list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/ListeningMessagesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SideChainProcTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StemProcTest.cpp)
