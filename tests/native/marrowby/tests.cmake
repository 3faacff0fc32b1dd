# The maker's shared modules run inside a deliverable (they use JUCE's files, XML and network).
list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/VersionsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateStateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdaterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallJobTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdatePoolShutdownTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LookStoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserLogoTest.cpp)
