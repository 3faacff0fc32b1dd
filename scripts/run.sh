#!/usr/bin/env bash
# Sets up, builds both deliverables, installs the plug-ins into the per-user
# folders (~/.vst3, ~/.lv2) and starts the Tarnwell Standalone app.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TW_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
# Only what is installed: after ./scripts/test.sh this builds nothing.
"$here/scripts/build.sh" --target Tarnwell_VST3 Tarnwell_LV2 Tarnwell_Standalone TarnwellMIDI_VST3 TarnwellMIDI_LV2
cfg="${TW_BUILD_TYPE:-Release}"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
while read -r b; do
  case "$b" in
    *.vst3) rm -rf "$HOME/.vst3/$(basename "$b")"; cp -R "$b" "$HOME/.vst3/" ;;
    *.lv2) rm -rf "$HOME/.lv2/$(basename "$b")"; cp -R "$b" "$HOME/.lv2/" ;;
  esac
done < <("$here/scripts/plugin-artefacts.sh" "$build" "$cfg")
echo "run: plug-ins installed in ~/.vst3 and ~/.lv2"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display here, so the Standalone app cannot open its window (it is built at $build/Tarnwell_artefacts/$cfg/Standalone/Tarnwell)." >&2
  exit 1
fi
exec "$build/Tarnwell_artefacts/$cfg/Standalone/Tarnwell"
