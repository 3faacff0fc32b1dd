# Saving and restoring the plug-in state, from everyday sizes to hostile ones (needs the plug-in targets).
if(TARGET Tarnwell)
  add_executable(state_bench ${CMAKE_CURRENT_LIST_DIR}/state_bench.cpp)
  target_include_directories(state_bench PRIVATE $<TARGET_PROPERTY:Tarnwell,INCLUDE_DIRECTORIES>)
  target_compile_definitions(state_bench PRIVATE $<TARGET_PROPERTY:Tarnwell,COMPILE_DEFINITIONS>)
  target_link_libraries(state_bench PRIVATE Tarnwell tarnwell_core)
  add_custom_command(TARGET bench POST_BUILD COMMAND state_bench VERBATIM)
  add_dependencies(bench state_bench)
endif()
