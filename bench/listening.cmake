# The stem analyser as a real-time factor and the side-chain detectors' cost per block.
tw_add_bench(listening_bench ${CMAKE_CURRENT_LIST_DIR}/listening_bench.cpp)

# The whole stem job through the processor (needs the plug-in targets).
if(TARGET Tarnwell)
  add_executable(stem_proc_bench ${CMAKE_CURRENT_LIST_DIR}/stem_proc_bench.cpp)
  target_include_directories(stem_proc_bench PRIVATE $<TARGET_PROPERTY:Tarnwell,INCLUDE_DIRECTORIES>)
  target_compile_definitions(stem_proc_bench PRIVATE $<TARGET_PROPERTY:Tarnwell,COMPILE_DEFINITIONS>)
  target_link_libraries(stem_proc_bench PRIVATE Tarnwell tarnwell_core)
  add_custom_command(TARGET bench POST_BUILD COMMAND stem_proc_bench VERBATIM)
  add_dependencies(bench stem_proc_bench)
endif()
