#!/usr/bin/env bash
# lv2info (lilv) must see both bundles with their ports, as an LV2 host does.
set -euo pipefail
export LV2_PATH="$1:$2"
site="https://marrowby.audio/plugins"
out_t=$(lv2info "$site/tarnwell")
out_m=$(lv2info "$site/tarnwell-midi")
fail=0
check() { if ! grep -qE "$2" <<<"$1"; then echo "missing: $3"; fail=1; fi; }
check "$out_t" 'Name:[[:space:]]+Tarnwell$' "instrument name"
check "$out_t" 'Class:[[:space:]]+Instrument' "instrument class"
check "$out_t" 'Symbol:[[:space:]]+audio_out_1' "audio output port"
check "$out_t" 'Symbol:[[:space:]]+audio_in_1' "side-chain input port"
check "$out_t" 'Symbol:[[:space:]]+tilt' "parameter tilt"
check "$out_t" 'Symbol:[[:space:]]+duck' "parameter duck"
check "$out_m" 'Name:[[:space:]]+Tarnwell MIDI' "MIDI effect name"
check "$out_m" 'Symbol:[[:space:]]+duck' "MIDI effect parameter duck"
if grep -qE 'Symbol:[[:space:]]+audio_out_1' <<<"$out_m"; then echo "MIDI effect has an audio output"; fail=1; fi
n_t=$(grep -cE 'Type:.*Control' <<<"$out_t" || true)
echo "lv2info: instrument control ports: $n_t"
exit $fail
