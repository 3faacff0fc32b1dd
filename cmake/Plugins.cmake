# The two deliverables from one tree. The pure cores are compiled once
# (tarnwell_core); the JUCE-facing units compile per deliverable because some
# depend on the MIDI-effect switch.
set(TW_FORMATS VST3 LV2 Standalone)
if(APPLE)
  list(APPEND TW_FORMATS AU)
endif()
set(TW_SITE "https://marrowby.audio" CACHE STRING "The maker's site (plug-in URIs)")
set(TARNWELL_UPDATE_KEYRING "" CACHE FILEPATH
    "The maker's OpenPGP public keyring that update packages are checked against (none: every package is refused)")

function(tw_add_deliverable target product midi_fx code)
  if(midi_fx)
    set(synth FALSE)
    set(midi_out TRUE)
    set(is_fx TRUE)
    set(slug "tarnwell-midi")
    # No audio in or out: an effect, never listed among the instruments (LV2: lv2:MIDIPlugin).
    set(vst3_categories Fx)
  else()
    set(synth TRUE)
    set(midi_out FALSE)
    set(is_fx FALSE)
    set(slug "tarnwell")
    set(vst3_categories Instrument Synth)
  endif()
  juce_add_plugin(${target}
    COMPANY_NAME "Marrowby"
    COMPANY_WEBSITE "${TW_SITE}"
    PRODUCT_NAME "${product}"
    VERSION ${PROJECT_VERSION}
    BUNDLE_ID "audio.marrowby.${slug}"
    PLUGIN_MANUFACTURER_CODE Mrwb
    PLUGIN_CODE ${code}
    IS_SYNTH ${synth}
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT ${midi_out}
    IS_MIDI_EFFECT ${is_fx}
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_WEB_BROWSER TRUE
    NEEDS_CURL TRUE
    LV2URI "${TW_SITE}/plugins/${slug}"
    VST3_CATEGORIES ${vst3_categories}
    FORMATS ${TW_FORMATS})
  target_sources(${target} PRIVATE ${TW_PLUGIN_SOURCES})
  # The Standalone runs in an app of our own (Source/standalone), not JUCE's.
  if(TARGET ${target}_Standalone)
    target_sources(${target}_Standalone PRIVATE ${TW_STANDALONE_SOURCES})
    target_compile_definitions(${target}_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
  endif()
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/Source")
  target_compile_definitions(${target} PUBLIC
    TARNWELL_MIDI_FX=$<BOOL:${midi_fx}>
    JucePlugin_LV2URI="${TW_SITE}/plugins/${slug}"
    MARROWBY_SITE="${TW_SITE}"
    $<$<BOOL:${TARNWELL_UPDATE_KEYRING}>:MARROWBY_UPDATE_KEYRING_PATH="${TARNWELL_UPDATE_KEYRING}">
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    # VST3 brings MIDI controllers in as parameters: the instrument reads only 120, 123 and
    # the pitch wheel (129), so only those get one (48, not 2,080 that a host goes through
    # every block); the MIDI effect passes every controller on, so it keeps them all.
    $<$<NOT:$<BOOL:${midi_fx}>>:JUCE_VST3_EMULATED_MIDI_CONTROLLERS=120,123,129>
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1)
  target_link_libraries(${target}
    PRIVATE
      tarnwell_core
      juce::juce_audio_utils
      juce::juce_audio_processors
      juce::juce_audio_formats
      juce::juce_gui_extra
      juce::juce_cryptography
    PUBLIC
      juce::juce_recommended_config_flags
      juce::juce_recommended_warning_flags)
  if(TARGET PkgConfig::TW_SYSCODECS)
    target_link_libraries(${target} PUBLIC PkgConfig::TW_SYSCODECS)
  endif()
  # The updater speaks HTTP through libcurl itself (JUCE links it on Linux only).
  if(APPLE)
    find_package(CURL REQUIRED)
    target_link_libraries(${target} PRIVATE CURL::libcurl)
  endif()
  if(TARGET PkgConfig::TW_FFMPEG)
    target_link_libraries(${target} PUBLIC PkgConfig::TW_FFMPEG)
    target_compile_definitions(${target} PUBLIC TW_HAVE_FFMPEG=1)
  endif()
  if(TW_PAGE_DATA_TARGET)
    target_link_libraries(${target} PRIVATE ${TW_PAGE_DATA_TARGET})
  endif()
endfunction()

tw_add_deliverable(Tarnwell "Tarnwell" OFF Twln)
tw_add_deliverable(TarnwellMIDI "Tarnwell MIDI" ON Twmd)

# Both deliverables embed one generated copy of JUCE's web view helper process.
# Generate it once before either compiles, so a parallel build never writes it twice.
if(UNIX AND NOT APPLE)
  set(tw_helper_data "${CMAKE_BINARY_DIR}/Tarnwell_artefacts/JuceLibraryCode/${CMAKE_BUILD_TYPE}/juce_LinuxSubprocessHelperBinaryData.cpp")
  add_custom_target(tw_web_helper_data DEPENDS "${tw_helper_data}")
  add_dependencies(Tarnwell tw_web_helper_data)
  add_dependencies(TarnwellMIDI tw_web_helper_data)
endif()
