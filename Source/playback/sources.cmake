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
# JUCE-facing: the processor's audio callback, its lines from the page and its saved state.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PatternVar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorAudio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorLive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorMidiOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorStemPlay.cpp)
