#!/usr/bin/env bash
# Tarnwell MIDI.lv2 following an outside LV2 host's transport: Debian's jalv on a JACK server
# (dummy driver, 48 kHz) loads a state whose saved line is four quarter notes in one bar;
# jack_transport is the timebase master at 100 BPM and rolls the transport. jalv tells the
# plug-in the position only when it changes, as bar and beat within the bar; between those the
# line must go on in time: every note-on exactly a quarter note (28,800 frames) after the one
# before, the line's pitches in order, each note ended before the next begins, and nothing left
# sounding once the transport stops.
# Usage: lv2_transport_check.sh <folder holding "Tarnwell MIDI.lv2"> <tw_host_check>
set -uo pipefail
lv2dir=$1
hostcheck=$2
uri=https://marrowby.audio/plugins/tarnwell-midi
jack_tools="jack_midi_dump jack_transport"
source "$(dirname "$0")/jack_session.sh"
export LV2_PATH="$lv2dir"

"$hostcheck" lv2-state "$work/state" "$uri" \
  '{"bars":1,"swing":0,"notes":[{"step":0,"len":4,"m":40},{"step":4,"len":4,"m":43},{"step":8,"len":4,"m":45},{"step":12,"len":4,"m":47}]}' \
  > /dev/null || { echo "FAIL could not write the state"; exit 1; }
stdbuf -oL jack_midi_dump -a twout > "$work/out.txt" 2>&1 & started $!
jalv -i -x -n twmidi -l "$work/state" > "$work/jalv.log" 2>&1 & started $!
wait_ports twmidi:out twout:input || { echo "FAIL jalv did not start"; cat "$work/jalv.log"; exit 1; }
jack_connect twmidi:out twout:input || { echo "could not connect"; exit 1; }
# About 6 quarter notes rolling, then a stop (a slow start of jack_transport only shortens it).
(echo master; echo "tempo 100"; sleep 1; echo play; sleep 4; echo stop; sleep 1) | jack_transport > "$work/transport.log" 2>&1 &
started $!
sleep 6.6

# Lines: "<frame>: <status> <note> <velocity> ..." (frames counted from the recorder's start).
grep -E '^ *[0-9]+: [89]0 ' "$work/out.txt" | awk '{ sub(":", "", $1); print $1, $2, $3 }' > "$work/notes"
awk -v quarter=28800 '
  $2 == "90" { ons++; if (ons > 1 && $1 - lastOn != quarter) { bad = bad sprintf("note-on %d came %d frames after the one before; ", ons, $1 - lastOn) }
               pitch[ons] = $3; lastOn = $1; if (open) bad = bad "a note-on before the last note ended; "; open = 1 }
  $2 == "80" { open = 0 }
  END {
    if (ons < 4) bad = bad sprintf("only %d note-ons while the transport rolled; ", ons)
    want["28"] = "2b"; want["2b"] = "2d"; want["2d"] = "2f"; want["2f"] = "28"
    for (i = 2; i <= ons; ++i) if (want[pitch[i - 1]] != pitch[i]) bad = bad sprintf("note-on %d has pitch 0x%s after 0x%s; ", i, pitch[i], pitch[i - 1])
    if (open) bad = bad "a note still sounding after the stop; "
    if (bad != "") { print "FAIL " bad; exit 1 }
    printf "ok   %d note-ons a quarter note apart at 100 BPM, in the line'"'"'s order, all ended (jalv, JACK transport)\n", ons
  }' "$work/notes" || { echo "what the plug-in sent:"; cat "$work/notes"; jack_failed; }
