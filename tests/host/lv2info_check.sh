#!/usr/bin/env bash
# lv2info (lilv) must see both bundles with their ports and parameters, as an LV2 host does.
set -euo pipefail
export LV2_PATH="$1:$2:/usr/lib/lv2"
site="https://marrowby.audio/plugins"
out_t=$(lv2info "$site/tarnwell")
out_m=$(lv2info "$site/tarnwell-midi")
fail=0
check() { if ! grep -qE "$2" <<<"$1"; then echo "missing: $3"; fail=1; else echo "ok: $3"; fi; }
check "$out_t" 'Name:[[:space:]]+Tarnwell$' "instrument name"
check "$out_t" 'Class:[[:space:]]+Instrument' "instrument class"
check "$out_t" 'Symbol:[[:space:]]+audio_out_2' "stereo audio output"
check "$out_t" 'Symbol:[[:space:]]+audio_in_2' "stereo side-chain input"
check "$out_t" 'Symbol:[[:space:]]+in$' "MIDI/atom input"
check "$out_m" 'Name:[[:space:]]+Tarnwell MIDI' "MIDI effect name"
check "$out_m" 'Symbol:[[:space:]]+out$' "MIDI effect's event output"
check "$out_m" 'Class:[[:space:]]+MIDI Plugin' "MIDI effect class"
for out in "$out_t" "$out_m"; do
  if grep -qE 'Author Email:[[:space:]]*(mailto:)?[[:space:]]*$|Author Email:.*/$' <<<"$out"; then echo "an empty author mailbox"; fail=1; fi
done
if grep -qE 'Symbol:[[:space:]]+audio_' <<<"$out_m"; then echo "MIDI effect has audio ports"; fail=1; fi
for b in "$1"/*.lv2 "$2"/*.lv2; do
  n=$(grep -c 'a lv2:Parameter' "$b/dsp.ttl" || true)
  if [ "$n" != 37 ]; then echo "$(basename "$b"): $n parameters, want 37"; fail=1; else echo "ok: $(basename "$b") has 37 parameters"; fi
  # The event ports hold a dense block: 2048 MIDI events in, 4096 out (24 bytes each in a sequence).
  read -r in out < <(awk '/a lv2:InputPort , atom:AtomPort/ { d = "in" } /a lv2:OutputPort , atom:AtomPort/ { d = "out" }
    /rsz:minimumSize/ && d != "" { size[d] = $2; d = "" } END { print size["in"] + 0, size["out"] + 0 }' "$b/dsp.ttl")
  if [ "$in" -lt $((2048 * 24)) ] || [ "$out" -lt $((4096 * 24)) ]; then
    echo "$(basename "$b"): event ports of $in and $out bytes hold no dense block of MIDI"; fail=1
  else echo "ok: $(basename "$b") event ports of $in bytes in, $out out"; fi
done
exit $fail
