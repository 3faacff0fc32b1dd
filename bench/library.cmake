# The Knowledge Library: importing 2,000 small MIDI files and saving a 2,000-item library
# document (needs the plug-in targets).
if(TARGET Tarnwell)
  tw_add_plugin_bench(library_bench ${CMAKE_CURRENT_LIST_DIR}/library_bench.cpp)
endif()
