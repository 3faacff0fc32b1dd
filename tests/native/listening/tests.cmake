list(APPEND TW_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/BassAnalyzerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SideChainDetectorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaTest.cpp)
