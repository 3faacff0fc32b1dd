#!/usr/bin/env bash
# Configures and builds both deliverables and the tests into ${TW_BUILD_DIR:-build}.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TW_BUILD_DIR:-$here/build}"
jobs="${TW_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${TW_BUILD_TYPE:-Release}" >/dev/null
# The LV2 manifest step loads the built plug-in, which needs an X display.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" cmake --build "$build" -j "$jobs" "$@"
else
  cmake --build "$build" -j "$jobs" "$@"
fi
