# The MIDI file writer (how long one export of the longest line takes) and the WAV renderer.
tw_add_bench(io_bench ${CMAKE_CURRENT_LIST_DIR}/io_bench.cpp)
