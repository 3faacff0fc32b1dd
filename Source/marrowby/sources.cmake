# The maker's shared modules: the look store and its page bridge, the user logo.
list(APPEND TW_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LookStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LooksBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserLogo.cpp)
