list(APPEND TW_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/KeepAliveTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FoldersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceParamsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateReadersTest.cpp)
list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorShellTest.cpp)
