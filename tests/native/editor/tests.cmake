list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/EditorCoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeptLinesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceProviderTest.cpp)
