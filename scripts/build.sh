#!/usr/bin/env bash
# Configures and builds both deliverables and the tests into ${TW_BUILD_DIR:-build}.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# TW_SANITIZE=1: AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own.
if [ "${TW_SANITIZE:-0}" = 1 ]; then
  build="${TW_BUILD_DIR:-$here/build-asan}"; sanitize=ON
else
  build="${TW_BUILD_DIR:-$here/build}"; sanitize=OFF
fi
jobs="${TW_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${TW_BUILD_TYPE:-Release}" -DTARNWELL_SANITIZE=$sanitize >/dev/null
# The LV2 manifest step loads the built plug-in, which needs an X display.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" cmake --build "$build" -j "$jobs" "$@"
else
  cmake --build "$build" -j "$jobs" "$@"
fi
