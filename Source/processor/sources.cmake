# The processor: its lifetime and buses, and its stages (audio callback, lines from the
# page, live input, MIDI out, stem play, listening, stems, files in and out, saved state).
# It owns and wires the units of the other folders; none of them includes it. Compiled per
# deliverable, because the MIDI-effect switch changes it.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TarnwellProcessor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorAudio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorLive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorMidiOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorStemPlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorListening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorStems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorSavedState.cpp)
