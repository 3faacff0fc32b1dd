# The page's variation engine under node (generation times) and its piano roll in Chromium
# (redraw and drag times), printed by the `bench` target.
find_program(TW_NODE node)
if(TW_NODE)
  add_custom_command(TARGET bench POST_BUILD
    COMMAND ${TW_NODE} ${CMAKE_SOURCE_DIR}/bench/engine_bench.js
    COMMAND ${TW_NODE} ${CMAKE_SOURCE_DIR}/bench/learn_bench.js
    VERBATIM)
  # The piano roll's redraw and drag times need the page in Chromium.
  if(EXISTS /usr/bin/chromium)
    add_custom_command(TARGET bench POST_BUILD
      COMMAND ${TW_NODE} ${CMAKE_SOURCE_DIR}/bench/roll_bench.js
      VERBATIM)
  endif()
else()
  message(STATUS "node not found: the engine benchmark is left out of the bench target")
endif()
