# The stem analyser as a real-time factor and the side-chain detectors' cost per block.
tw_add_bench(listening_bench ${CMAKE_CURRENT_LIST_DIR}/listening_bench.cpp)

# The whole stem job through the processor.
tw_add_plugin_bench(stem_proc_bench ${CMAKE_CURRENT_LIST_DIR}/stem_proc_bench.cpp)
tw_bench_baseline_too(listening_bench)
