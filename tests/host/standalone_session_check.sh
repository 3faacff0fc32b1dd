#!/usr/bin/env bash
# The Standalone keeps its session when it is ended from outside: started with a home of its
# own, its window resized (the plug-in saves its window's width with its state), then ended by
# SIGTERM, by SIGINT, and by Ctrl+Q typed into the page. Each must end the app cleanly (exit
# status 0) with the new width in its state file, and the next start must open at that width.
# Usage: standalone_session_check.sh <Standalone app> <tw_host_check>
set -uo pipefail
app=$1
hostcheck=$2
for tool in xdotool xwininfo; do command -v "$tool" > /dev/null || { echo "no $tool: skipped"; exit 77; }; done
[ -n "${DISPLAY:-}" ] || { echo "no display: skipped"; exit 77; }
home=$(mktemp -d)
settings="$home/.config/$(basename "$app").settings"
pid=""
cleanup() { [ -n "$pid" ] && kill -9 "$pid" 2> /dev/null; rm -rf "$home"; }
trap cleanup EXIT
fail=0

# Waits (at most 60 s) until `$@` succeeds.
until_true() { for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done; return 1; }

# The app's window: the one of its windows that is shown.
window() { wid=$(xdotool search --onlyvisible --pid "$pid" 2> /dev/null | head -1); [ -n "$wid" ]; }

# The page's width w: the largest window inside the app's window (the web view fills the
# editor), once it has the editor's 1.6 ratio, give or take a pixel of rounding.
page_size() {
  local size h
  size=$(xwininfo -tree -id "$wid" 2> /dev/null | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ ' \
         | awk -Fx '{ split($2, h, "+"); if ($1 * h[1] > best) { best = $1 * h[1]; s = $1 " " h[1] } } END { print s }')
  read -r w h <<< "$size"
  [ -n "${w:-}" ] && [ "$w" -ge 1080 ] && [ $(( w * 10 - h * 16 )) -ge -16 ] && [ $(( w * 10 - h * 16 )) -le 16 ]
}
page_width_is() { page_size && [ "$w" = "$1" ]; }
page_width_not() { page_size && [ "$w" != "$1" ]; }
gone() { ! kill -0 "$1" 2> /dev/null; }

start() {
  HOME="$home" XDG_CONFIG_HOME= "$app" > "$home/app.log" 2>&1 &
  pid=$!
  until_true window && until_true page_size || {
    echo "FAIL the Standalone showed no page"; cat "$home/app.log"; exit 1; }
}

# Ends the app the way named; true when it ended with status 0.
end_by() {
  case "$1" in
    TERM|INT) kill -"$1" "$pid" ;;
    ctrl+q)
      # Into the page (a click at its left edge gives it the keyboard), until the app is gone:
      # the first keys may come before the page's script runs.
      for _ in $(seq 30); do
        gone "$pid" && break
        xdotool mousemove --window "$wid" 3 300 click 1 key --clearmodifiers ctrl+q 2> /dev/null
        for _ in $(seq 20); do gone "$pid" && break; sleep 0.1; done
      done ;;
  esac
  until_true gone "$pid"
  wait "$pid"
  local status=$?
  pid=""
  [ "$status" = 0 ]
}

start
saved_before=none
for how in TERM INT ctrl+q; do
  # Sizes that fit the test's 1280-wide screen: a larger one is held to the screen when the
  # app opens again, so it would not come back as saved.
  case "$how" in TERM) ask=1120 ;; INT) ask=1180 ;; *) ask=1240 ;; esac
  before=$w
  # The app has taken the resize once its page has a new width. While it still lays its window
  # out after starting it may miss one: then it is asked again, a few pixels apart (a size the
  # window already has makes no new event).
  resized=no
  for attempt in $(seq 20); do
    xdotool windowsize "$wid" $(( ask + attempt % 2 * 8 )) $(( ask * 10 / 16 + 40 ))
    for _ in $(seq 30); do page_width_not "$before" && { resized=yes; break 2; }; sleep 0.1; done
  done
  [ "$resized" = yes ] || { echo "FAIL the Standalone's page kept width $before"; xwininfo -id "$wid"; xwininfo -tree -id "$wid"; exit 1; }
  seen=$w
  end_by "$how" || { echo "FAIL the Standalone did not end cleanly on $how"; fail=1; }
  saved=$("$hostcheck" standalone-width "$settings" 2> /dev/null || echo none)
  if [ "$saved" = none ] || [ "$saved" = "$saved_before" ] || [ $(( saved - seen )) -gt 50 ] || [ $(( seen - saved )) -gt 50 ]; then
    echo "FAIL after $how the state file holds width $saved (before it $saved_before, the page had $seen): not saved"; fail=1
  fi
  start
  if until_true page_width_is "$saved"; then
    echo "ok   after $how the Standalone saved its width ($saved) and came back at it"
  else
    echo "FAIL after $how the Standalone came back at width $w, not the $saved it saved"; fail=1
  fi
  saved_before=$saved
done
end_by TERM || { echo "FAIL the Standalone did not end cleanly on TERM"; fail=1; }
exit $fail
