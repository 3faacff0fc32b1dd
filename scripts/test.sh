#!/usr/bin/env bash
# Set-up, build and every test layer: native (ctest), the page engine (node),
# the page in headless Chromium. Exits non-zero on any failure.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${TW_SANITIZE:-0}" = 1 ]; then build="${TW_BUILD_DIR:-$here/build-asan}"; else build="${TW_BUILD_DIR:-$here/build}"; fi
"$here/scripts/setup.sh" || exit 1
"$here/scripts/build.sh" || exit 1

status=0
run_layer() {
  local name="$1"; shift
  echo "== $name"
  if ! "$@"; then echo "== $name: FAILED"; status=1; fi
}

# Tests run in a temporary home so no user folder is touched.
export TW_TEST_HOME="$(mktemp -d)"
trap 'rm -rf "$TW_TEST_HOME"' EXIT
ctest_native() {
  cd "$build" && HOME="$TW_TEST_HOME" XDG_CONFIG_HOME= XDG_MUSIC_DIR= \
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" --timeout 600
}
# TW_SANITIZE=1: the native suite only (units and processor tests), under the sanitizers;
# the host, page and engine layers load no code the sanitizers would check.
if [ "${TW_SANITIZE:-0}" = 1 ]; then
  ctest_sanitized() {
    cd "$build" && HOME="$TW_TEST_HOME" XDG_CONFIG_HOME= XDG_MUSIC_DIR= \
      ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" --timeout 1800 -E '^host'
  }
  run_layer "native tests under ASan and UBSan (ctest)" ctest_sanitized
  if [ $status -eq 0 ]; then echo "all sanitized tests passed"; else echo "some sanitized tests FAILED"; fi
  exit $status
fi
run_layer "native and host tests (ctest)" ctest_native
for layer in "$here"/tests/*/run-layer.sh; do
  [ -f "$layer" ] || continue
  run_layer "$(basename "$(dirname "$layer")") tests" bash "$layer"
done
if [ $status -eq 0 ]; then echo "all test layers passed"; else echo "some test layers FAILED"; fi
exit $status
