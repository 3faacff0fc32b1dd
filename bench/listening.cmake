# The stem analyser as a real-time factor and the side-chain detectors' cost per block.
tw_add_bench(listening_bench ${CMAKE_CURRENT_LIST_DIR}/listening_bench.cpp)
