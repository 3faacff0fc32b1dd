list(APPEND TW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BassAnalyzer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BassStatistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SideChainDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerWake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaFeed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaFilters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChromaAnalyser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Stem.cpp)
# The page's forms of what the listeners publish.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ListeningMessages.cpp)
# Stems read from audio files with JUCE's readers, and on Linux M4A and CAF with FFmpeg's
# (cmake/Juce.cmake finds it; macOS reads them with its own formats).
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StemFiles.cpp)
if(UNIX AND NOT APPLE)
  list(APPEND TW_PLUGIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/FfmpegAudioFormat.cpp)
endif()
