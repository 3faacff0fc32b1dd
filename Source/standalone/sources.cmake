# The Standalone app: JUCE's plug-in window and audio set-up in an application of our own,
# which ends cleanly (saving like the window's close) on SIGTERM, SIGINT and Ctrl+Q.
# Only the Standalone target compiles these (cmake/Plugins.cmake).
set(TW_STANDALONE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitSignals.cpp)
