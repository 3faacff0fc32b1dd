# The Knowledge Library: the document store with its lock, the library MIDI reader, the
# import job, the page's outbox and the editor's bridge for the page's library messages.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KnowledgeStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocumentText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryMidiReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageOutbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryBridge.cpp)
