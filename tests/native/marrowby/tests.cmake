list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/VersionsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateStateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdaterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallJobTest.cpp)
