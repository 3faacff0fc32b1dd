# The voice and the line scheduler as real-time factors.
tw_add_bench(playback_bench ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp)

# The whole processBlock of the instrument build.
tw_add_plugin_bench(playback_proc_bench ${CMAKE_CURRENT_LIST_DIR}/playback_proc_bench.cpp)
tw_bench_baseline_too(playback_bench)
if(TARGET playback_proc_bench)
  tw_bench_baseline_too(playback_proc_bench)
endif()

# A flood of host notes in one block, through each deliverable's processBlock, beside the cost
# of JUCE's own MIDI buffer that a host wrapper fills and reads around it.
tw_add_plugin_bench(midi_flood_bench ${CMAKE_CURRENT_LIST_DIR}/midi_flood_bench.cpp)
tw_add_plugin_bench(midi_flood_bench_fx ${CMAKE_CURRENT_LIST_DIR}/midi_flood_bench.cpp DELIVERABLE TarnwellMIDI)
