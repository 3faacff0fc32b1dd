# The voice and the line scheduler as real-time factors.
tw_add_bench(playback_bench ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp)

# The whole processBlock of the instrument build (needs the plug-in targets).
if(TARGET Tarnwell)
  add_executable(playback_proc_bench ${CMAKE_CURRENT_LIST_DIR}/playback_proc_bench.cpp)
  target_include_directories(playback_proc_bench PRIVATE $<TARGET_PROPERTY:Tarnwell,INCLUDE_DIRECTORIES>)
  target_compile_definitions(playback_proc_bench PRIVATE $<TARGET_PROPERTY:Tarnwell,COMPILE_DEFINITIONS>)
  target_link_libraries(playback_proc_bench PRIVATE Tarnwell tarnwell_core)
  add_custom_command(TARGET bench POST_BUILD COMMAND playback_proc_bench VERBATIM)
  add_dependencies(bench playback_proc_bench)
endif()
