#!/usr/bin/env bash
# Tarnwell MIDI.lv2 in an outside LV2 host: Debian's jalv on a JACK server with the dummy
# driver (48 kHz, 256-frame periods), fed a looping note sequence by jack_midiseq while the
# transport is stopped (so the notes play through the MIDI voice), with jack_midi_dump
# recording the sequence and what the plug-in sends. Each played note must leave at the
# frame it came in, its note-off too.
# (jalv hands the plug-in the transport as bar and beat-in-bar, JUCE's LV2 client reads only
# the beat from the song's start, so a line following the transport is checked through
# JUCE's LV2 hosting in tw_host_check instead.)
# Usage: lv2_midi_out_check.sh <folder holding "Tarnwell MIDI.lv2">
set -uo pipefail
lv2dir=$1
uri=https://marrowby.audio/plugins/tarnwell-midi
for tool in jackd jalv jack_midi_dump jack_midiseq jack_connect jack_lsp stdbuf; do
  command -v "$tool" > /dev/null || { echo "no $tool: skipped"; exit 77; }
done
# JACK keeps its server registry in /dev/shm, where a server that was killed leaves its entry
# ("Too many servers already active" after a few): as root, run in a mount namespace of its
# own with a fresh /dev/shm, so no earlier run can get in the way.
if [ -z "${TW_JACK_PRIVATE_SHM:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare > /dev/null; then
  export TW_JACK_PRIVATE_SHM=1
  if unshare -m --propagation private true 2> /dev/null; then
    exec unshare -m --propagation private bash -c 'mount -t tmpfs -o size=512m tmpfs /dev/shm && exec bash "$0" "$@"' "$0" "$@"
  fi
fi
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done; wait 2> /dev/null; rm -rf "$work"; }
trap cleanup EXIT

export JACK_DEFAULT_SERVER="tw-midi-$$" JACK_NO_AUDIO_RESERVATION=1 LV2_PATH="$lv2dir"
jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done
stdbuf -oL jack_midi_dump twin > "$work/in.txt" 2>&1 & pids+=($!)
stdbuf -oL jack_midi_dump twout > "$work/out.txt" 2>&1 & pids+=($!)
jalv -i -x -n twmidi "$uri" > "$work/jalv.log" 2>&1 & pids+=($!)
# E2 for 6000 frames, then G2 from frame 12100 for 5000, every 24000 frames.
jack_midiseq twseq 24000 0 40 6000 12100 43 5000 > /dev/null 2>&1 & seq=$!; pids+=($seq)
ports() { jack_lsp 2> /dev/null; }
for _ in $(seq 150); do
  p=$(ports); grep -q '^twmidi:out$' <<< "$p" && grep -q '^twseq:out$' <<< "$p" && grep -q '^twout:input$' <<< "$p" && grep -q '^twin:input$' <<< "$p" && break
  sleep 0.1
done
jack_connect twmidi:out twout:input && jack_connect twseq:out twin:input && jack_connect twseq:out twmidi:in \
  || { echo "could not connect"; cat "$work/jalv.log"; exit 1; }
sleep 2.2
kill "$seq"
sleep 0.5

# Lines: "<frame in period>: <status> <note> <velocity> ...". The plug-in's output starts with
# its load-time All Notes Off; compare the last note events of both streams.
notes() { grep -E '^ *[0-9]+: [89]0 ' "$1" | awk '{ sub(":", "", $1); print $1, $2, $3 }'; }
notes "$work/in.txt" > "$work/in.notes"
notes "$work/out.txt" > "$work/out.notes"
n=$(wc -l < "$work/in.notes")
if [ "$n" -lt 8 ]; then echo "FAIL only $n notes came in"; cat "$work/jalv.log"; exit 1; fi
# The output's first note may have come before the connection: compare what both have.
k=$(( n - 2 ))
tail -n "$k" "$work/in.notes" > "$work/in.tail"
tail -n "$k" "$work/out.notes" > "$work/out.tail"
if diff "$work/in.tail" "$work/out.tail" > "$work/diff.txt"; then
  echo "ok   $k note events left Tarnwell MIDI at the frames they came in (jalv, JACK dummy driver)"
  grep -q '^ *[0-9]*: b0 7b 00' "$work/out.txt" || echo "     (the load-time All Notes Off came before the recording started)"
  exit 0
fi
echo "FAIL the plug-in's notes differ from the notes played into it (frame, status, note):"
cat "$work/diff.txt"
exit 1
