list(APPEND TW_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/NoteVaryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PatternTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonoVoiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiOutVoiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceReferenceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CpuPathTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineSchedulerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveInputTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputShapingTest.cpp)
# Same rule as the variation itself: no contraction, so the digest is bit-exact.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/NoteVaryTest.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/PlaybackProcTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateProcTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostileInputProcTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveProcTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiFxProcTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiBufferOrderTest.cpp

  ${CMAKE_CURRENT_LIST_DIR}/StateGuardProcTest.cpp)
