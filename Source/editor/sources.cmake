list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/EditorCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorStems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedListFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarnwellEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirstClickOther.cpp)
if(APPLE)
  list(APPEND TW_PLUGIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/FirstClickMac.mm)
endif()
