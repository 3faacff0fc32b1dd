# The maker's shared modules: versions, the update feed and its state file.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Versions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateFeed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebUpdateBridge.cpp)
