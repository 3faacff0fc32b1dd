list(APPEND TW_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/BassAnalyzerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisJsonTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderedBassTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SideChainDetectorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaTest.cpp)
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
