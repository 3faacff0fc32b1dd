# The page's served files, embedded into both deliverables. index.html and the
# fonts are assembled at build time (cmake/Page.cmake); the scripts are served
# as they stand in ui/.
set(TW_PAGE_DIR "${CMAKE_BINARY_DIR}/ui")
set(TW_PAGE_GENERATED "")
if(EXISTS "${CMAKE_SOURCE_DIR}/cmake/Page.cmake")
  include("${CMAKE_SOURCE_DIR}/cmake/Page.cmake")
endif()
set(tw_embedded ${TW_PAGE_GENERATED})
foreach(f engine.js worker.js learn.js marrowby-update.js marrowby-looks.js marrowby-looks.css)
  if(EXISTS "${CMAKE_SOURCE_DIR}/ui/${f}")
    list(APPEND tw_embedded "${CMAKE_SOURCE_DIR}/ui/${f}")
  endif()
endforeach()
juce_add_binary_data(tw_page_data HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${tw_embedded})
set(TW_PAGE_DATA_TARGET tw_page_data)
