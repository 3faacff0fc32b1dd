#!/usr/bin/env bash
# Tarnwell MIDI.lv2 in an outside LV2 host: Debian's jalv on a JACK server with the dummy
# driver (48 kHz, 256-frame periods), fed a looping note sequence by jack_midiseq while the
# transport is stopped (so the notes play through the MIDI voice), with jack_midi_dump
# recording the sequence and what the plug-in sends. Each played note must leave at the
# frame it came in, its note-off too.
# Usage: lv2_midi_out_check.sh <folder holding "Tarnwell MIDI.lv2">
set -uo pipefail
lv2dir=$1
uri=https://marrowby.audio/plugins/tarnwell-midi
jack_tools="jack_midi_dump jack_midiseq"
source "$(dirname "$0")/jack_session.sh"
export LV2_PATH="$lv2dir"
stdbuf -oL jack_midi_dump twin > "$work/in.txt" 2>&1 & rec_in=$!; started $rec_in
stdbuf -oL jack_midi_dump twout > "$work/out.txt" 2>&1 & rec_out=$!; started $rec_out
jalv -i -x -n twmidi "$uri" > "$work/jalv.log" 2>&1 & started $!
# E2 for 6000 frames, then G2 from frame 12100 for 5000, every 24000 frames.
jack_midiseq twseq 24000 0 40 6000 12100 43 5000 > /dev/null 2>&1 & seq=$!; started $seq
wait_ports twmidi:out twseq:out twout:input twin:input
jack_connect twmidi:out twout:input && jack_connect twseq:out twin:input && jack_connect twseq:out twmidi:in \
  || { echo "could not connect"; cat "$work/jalv.log"; exit 1; }
# Ten notes' events in and out (five loops of the sequence), however slowly the machine runs.
wait_lines "$work/in.txt" '^ *[0-9]+: [89]0 ' 20
wait_lines "$work/out.txt" '^ *[0-9]+: [89]0 ' 20
kill "$seq"
# Both recordings end before they are read, so neither has an event the other has not had yet.
sleep 0.5
kill "$rec_in" "$rec_out" 2> /dev/null
wait "$rec_in" "$rec_out" 2> /dev/null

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
jack_failed
