list(APPEND TW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KeepAlive.cpp)
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp)
# The saved state's readers: XML in one pass, JSON checked before JUCE parses it.
list(APPEND TW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StateXml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JsonGuard.cpp)
