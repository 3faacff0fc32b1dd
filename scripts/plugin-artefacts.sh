#!/usr/bin/env bash
# Lists what ./scripts/run.sh installs and starts, one path a line: each deliverable's
# VST3 and LV2 bundles, then the Tarnwell Standalone app. Usage: plugin-artefacts.sh BUILD CONFIG
set -euo pipefail
build="$1"; cfg="$2"
for t in Tarnwell TarnwellMIDI; do
  art="$build/${t}_artefacts/$cfg"
  for b in "$art"/VST3/*.vst3 "$art"/LV2/*.lv2; do [ -e "$b" ] && echo "$b"; done
done
echo "$build/Tarnwell_artefacts/$cfg/Standalone/Tarnwell"
