# The page's piano roll in headless Chromium: redraw and drag-to-frame times, printed by the `bench` target.
find_program(TW_NODE node)
if(TW_NODE AND EXISTS /usr/bin/chromium)
  add_custom_command(TARGET bench POST_BUILD
    COMMAND ${TW_NODE} ${CMAKE_SOURCE_DIR}/bench/roll_bench.js
    VERBATIM)
else()
  message(STATUS "node or chromium not found: the roll benchmark is left out of the bench target")
endif()
