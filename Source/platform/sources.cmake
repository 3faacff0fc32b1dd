list(APPEND TW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Folders.cpp)
# The desktop (file browser, default applications, choosers, drags): one form per system.
list(APPEND TW_PLUGIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/JuceDesktop.cpp ${CMAKE_CURRENT_LIST_DIR}/FileLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpGet.cpp ${CMAKE_CURRENT_LIST_DIR}/RegularFile.cpp)
if(APPLE)
  enable_language(OBJCXX)
  list(APPEND TW_PLUGIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopMac.mm ${CMAKE_CURRENT_LIST_DIR}/InstallerCheckMac.cpp)
else()
  list(APPEND TW_PLUGIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopLinux.cpp ${CMAKE_CURRENT_LIST_DIR}/InstallerCheckLinux.cpp)
endif()
