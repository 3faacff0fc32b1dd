# The page's served files, embedded into both deliverables: index.html, the
# served scripts and the fonts, all built by cmake/Page.cmake.
set(TW_PAGE_DIR "${CMAKE_BINARY_DIR}/ui")
include("${CMAKE_SOURCE_DIR}/cmake/Page.cmake")
juce_add_binary_data(tw_page_data HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${TW_PAGE_GENERATED})
set(TW_PAGE_DATA_TARGET tw_page_data)
