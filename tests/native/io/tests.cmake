find_program(TW_MIDICSV midicsv)
find_program(TW_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
list(APPEND TW_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/MidiWriterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExportNamingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavRendererTest.cpp)
# The files are checked with outside MIDI parsers, not only with our own reading.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/MidiWriterTest.cpp PROPERTIES COMPILE_DEFINITIONS
  "TW_MIDICSV=\"${TW_MIDICSV}\";TW_SYSTEM_PYTHON=\"${TW_SYSTEM_PYTHON}\"")
list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/ExportFilesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExportActionsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopLinuxTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiImportTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DroppedFilesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavRenderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavLoopTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportActionsTest.cpp)
