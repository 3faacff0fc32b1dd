# The maker's shared modules run inside a deliverable (they use JUCE's files and XML).
list(APPEND TW_PROC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/LookStoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserLogoTest.cpp)
