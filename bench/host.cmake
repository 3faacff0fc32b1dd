# The built instrument through JUCE's VST3 hosting: audio thread, chord worker and the
# whole instrument as real-time factors, at 512- and 64-sample blocks, on every CPU path.
if(TARGET Tarnwell_VST3 AND NOT TARNWELL_SANITIZE)
  juce_add_console_app(plugin_host_bench PRODUCT_NAME "plugin_host_bench")
  target_sources(plugin_host_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/plugin_host_bench.cpp)
  target_include_directories(plugin_host_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
  target_compile_definitions(plugin_host_bench PRIVATE
    JUCE_PLUGINHOST_VST3=1 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_STANDALONE_APPLICATION=1 JUCE_MODAL_LOOPS_PERMITTED=1
    TW_VST3_PATH="${CMAKE_BINARY_DIR}/Tarnwell_artefacts/${CMAKE_BUILD_TYPE}/VST3/Tarnwell.vst3")
  target_link_libraries(plugin_host_bench PRIVATE juce::juce_audio_processors juce::juce_recommended_config_flags)
  add_dependencies(plugin_host_bench Tarnwell_VST3)
  add_custom_command(TARGET bench POST_BUILD COMMAND plugin_host_bench VERBATIM)
  add_custom_command(TARGET bench POST_BUILD COMMAND ${CMAKE_COMMAND} -E env TARNWELL_CPU=baseline
    $<TARGET_FILE:plugin_host_bench> VERBATIM)
  add_dependencies(bench plugin_host_bench)
endif()
