list(APPEND TW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BassAnalyzer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BassStatistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SideChainDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaFeed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaAnalyser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Stem.cpp)
# The page's forms of what the listeners publish.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ListeningMessages.cpp)
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorListening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StemFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessorStems.cpp)
