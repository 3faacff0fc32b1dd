# The Knowledge Library: importing 2,000 small MIDI files, reading a file at the note limit, and
# saving and loading libraries as a window does, every turn of the message thread timed
# (needs the plug-in targets).
if(TARGET Tarnwell)
  tw_add_plugin_bench(library_bench ${CMAKE_CURRENT_LIST_DIR}/library_bench.cpp)
endif()
