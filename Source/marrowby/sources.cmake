# The maker's shared modules: versions, the update feed, its state file, the updater and
# its page bridge; the look store and its page bridge; the user logo.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Versions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateFeed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebUpdateBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LookStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LooksBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserLogo.cpp)
