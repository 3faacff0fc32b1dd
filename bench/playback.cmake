# The voice and the line scheduler as real-time factors.
tw_add_bench(playback_bench ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp)

# The whole processBlock of the instrument build.
tw_add_plugin_bench(playback_proc_bench ${CMAKE_CURRENT_LIST_DIR}/playback_proc_bench.cpp)
tw_bench_baseline_too(playback_bench)
if(TARGET playback_proc_bench)
  tw_bench_baseline_too(playback_proc_bench)
endif()
