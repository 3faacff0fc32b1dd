list(APPEND TW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CpuPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoteVary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonoVoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineScheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoicePlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiOutVoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiVoicePlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToneHarmonics.cpp)
list(APPEND TW_EXACT_FLOAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NoteVary.cpp)
list(APPEND TW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/OutputShaping.cpp)
# JUCE-facing: the page's line and live-note messages read into the units above.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PatternVar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveMessages.cpp)
