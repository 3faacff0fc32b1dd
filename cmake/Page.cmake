# The served page, built into ${CMAKE_BINARY_DIR}/ui for embedding:
# index.html assembled from ui/page/* (in the order of ui/page/order.txt),
# engine.js from ui/engine/* (in the order of ui/engine/order.txt),
# the served scripts of ui/ beside it (all text written as ASCII) and the
# three fonts from their packages. Provides:
#   TW_PAGE_DIR        the output folder (kept when the includer set it)
#   TW_PAGE_INDEX      the assembled index.html
#   TW_PAGE_SCRIPTS    engine.js, worker.js, ... as served
#   TW_PAGE_FONTS      fonts/Unbounded.ttf, fonts/IBMPlexSans.ttf, fonts/JetBrainsMono.ttf
#   TW_PAGE_GENERATED  all of these, for embedding
#   tw_page            a target that builds them
find_program(TW_NODE node REQUIRED)

if(NOT TW_PAGE_DIR)
  set(TW_PAGE_DIR ${CMAKE_BINARY_DIR}/ui)
endif()
set(_tw_page_src ${CMAKE_SOURCE_DIR}/ui/page)
set(_tw_page_tool ${CMAKE_SOURCE_DIR}/scripts/assemble-page.js)

# The files an order.txt lists (blank lines and # comments skipped), appended as
# dependencies with the list itself; a file added to the list re-runs the
# configure step, so it becomes a dependency.
function(tw_order_deps dir out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/order.txt)
  file(STRINGS ${dir}/order.txt _lines)
  set(_deps ${${out}} ${dir}/order.txt)
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "" OR _line MATCHES "^#")
      continue()
    endif()
    list(APPEND _deps ${dir}/${_line})
  endforeach()
  set(${out} ${_deps} PARENT_SCOPE)
endfunction()

set(_tw_page_deps ${_tw_page_src}/document.html ${_tw_page_tool})
tw_order_deps(${_tw_page_src} _tw_page_deps)

# engine.js is assembled from the modules of ui/engine/, in the order of its order.txt.
set(TW_PAGE_SCRIPTS ${TW_PAGE_DIR}/engine.js)
list(APPEND _tw_page_deps ${CMAKE_SOURCE_DIR}/ui/engine/assemble.js)
tw_order_deps(${CMAKE_SOURCE_DIR}/ui/engine _tw_page_deps)

foreach(_f worker.js learn.js marrowby-update.js)
  if(EXISTS ${CMAKE_SOURCE_DIR}/ui/${_f})
    list(APPEND TW_PAGE_SCRIPTS ${TW_PAGE_DIR}/${_f})
    list(APPEND _tw_page_deps ${CMAKE_SOURCE_DIR}/ui/${_f})
  endif()
endforeach()
# The shared looks' script and style sheet are made from ui/looks/ as the page is assembled.
list(APPEND TW_PAGE_SCRIPTS ${TW_PAGE_DIR}/marrowby-looks.js ${TW_PAGE_DIR}/marrowby-looks.css)
file(GLOB _tw_looks_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/looks/*)
list(APPEND _tw_page_deps ${_tw_looks_sources} ${CMAKE_SOURCE_DIR}/scripts/make-looks.js)

set(TW_PAGE_INDEX ${TW_PAGE_DIR}/index.html)
add_custom_command(
  OUTPUT ${TW_PAGE_INDEX} ${TW_PAGE_SCRIPTS}
  COMMAND ${TW_NODE} ${_tw_page_tool} ${TW_PAGE_DIR} --no-fonts
  DEPENDS ${_tw_page_deps}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Assembling the page (index.html)"
  VERBATIM)

set(TW_PAGE_FONTS
  ${TW_PAGE_DIR}/fonts/Unbounded.ttf
  ${TW_PAGE_DIR}/fonts/IBMPlexSans.ttf
  ${TW_PAGE_DIR}/fonts/JetBrainsMono.ttf)
set(_tw_font_sources
  ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/unbounded/files/unbounded-latin-wght-normal.woff2
  ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/ibm-plex-sans/files/ibm-plex-sans-latin-wght-normal.woff2
  /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf)
# A missing source is reported by the tool itself, with the package to install.
set(_tw_font_deps ${_tw_page_tool})
foreach(_f IN LISTS _tw_font_sources)
  if(EXISTS ${_f})
    list(APPEND _tw_font_deps ${_f})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${TW_PAGE_FONTS}
  COMMAND ${TW_NODE} ${_tw_page_tool} ${TW_PAGE_DIR} --fonts-only
  DEPENDS ${_tw_font_deps}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Converting the page's fonts"
  VERBATIM)

add_custom_target(tw_page DEPENDS ${TW_PAGE_INDEX} ${TW_PAGE_SCRIPTS} ${TW_PAGE_FONTS})
set(TW_PAGE_GENERATED ${TW_PAGE_INDEX} ${TW_PAGE_SCRIPTS} ${TW_PAGE_FONTS})
