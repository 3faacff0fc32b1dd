# Assembles the served page (index.html from ui/page/*) and its three fonts
# (from npm and Debian font packages) into ${TW_PAGE_DIR} at build time.
find_program(TW_NODE node REQUIRED)
file(GLOB tw_page_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/ui/page/*")
set(tw_page_outputs
  "${TW_PAGE_DIR}/index.html"
  "${TW_PAGE_DIR}/fonts/Unbounded.ttf"
  "${TW_PAGE_DIR}/fonts/IBMPlexSans.ttf"
  "${TW_PAGE_DIR}/fonts/JetBrainsMono.ttf")
add_custom_command(
  OUTPUT ${tw_page_outputs}
  COMMAND "${TW_NODE}" "${CMAKE_SOURCE_DIR}/scripts/assemble-page.js" "${TW_PAGE_DIR}"
  DEPENDS ${tw_page_sources} "${CMAKE_SOURCE_DIR}/scripts/assemble-page.js"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  COMMENT "Assembling the page"
  VERBATIM)
add_custom_target(tw_page DEPENDS ${tw_page_outputs})
set(TW_PAGE_GENERATED ${tw_page_outputs})
