# JUCE 8 from a source tree (Debian's source package by default, fetched by
# scripts/setup.sh). On macOS point TARNWELL_JUCE_DIR at an upstream JUCE 8 tree.
if(NOT EXISTS "${TARNWELL_JUCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "No JUCE 8 tree at ${TARNWELL_JUCE_DIR}: run scripts/setup.sh")
endif()
add_subdirectory("${TARNWELL_JUCE_DIR}" juce EXCLUDE_FROM_ALL)

# Debian's JUCE tree has its bundled codecs removed: link the system ones.
find_package(PkgConfig REQUIRED)
if(UNIX AND NOT APPLE)
  pkg_check_modules(TW_SYSCODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libjpeg libpng zlib)
  # M4A and CAF stems: Linux has no system reader for them (macOS reads them itself).
  pkg_check_modules(TW_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
endif()
