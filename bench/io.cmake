# The MIDI file writer (how long one export of the longest line takes) and the WAV renderer.
tw_add_bench(io_bench ${CMAKE_CURRENT_LIST_DIR}/io_bench.cpp)
# The MIDI file import on hostile files: time and peak memory (needs the plug-in targets).
tw_add_plugin_bench(midi_import_bench ${CMAKE_CURRENT_LIST_DIR}/midi_import_bench.cpp)
