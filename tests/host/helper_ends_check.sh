#!/usr/bin/env bash
# The web view's helper process ends with its host: after the Standalone gets SIGTERM, and
# after a host holding an open editor is killed, no helper of ours (nor anything it started)
# is left running. Usage: helper_ends_check.sh <Standalone app> <web view smoke test>
# (the smoke test holds the plug-in's editor open the way a host does with TW_HOLD_EDITOR set).
set -uo pipefail
standalone="$1" host="$2"
fail=0

# Every process below pid $1 (its children, theirs, ...).
descendants() {
  local kids
  kids=$(ps -o pid= --ppid "$1" 2>/dev/null | tr -d ' ')
  for k in $kids; do echo "$k"; descendants "$k"; done
}

# Starts "$@", waits until it has a web view helper, ends it with signal $sig, then checks
# that every process it had started is gone within 10 s.
check() {
  local what="$1" sig="$2"; shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$! helpers="" i
  for i in $(seq 1 300); do
    helpers=$(descendants "$pid")
    if [ -n "$helpers" ] && ps -o args= -p $helpers 2>/dev/null | grep -qE 'juce-gtkwebkitfork-child|_juce_linux_subprocess'; then break; fi
    helpers=""
    sleep 0.1
  done
  if [ -z "$helpers" ]; then echo "FAIL $what: no web view helper started"; kill -9 "$pid" 2>/dev/null; fail=1; return; fi
  sleep 2 # the page loads, WebKit starts its own processes
  helpers=$(printf '%s\n' $helpers $(descendants "$pid") | sort -u)
  if ! kill -0 "$pid" 2>/dev/null; then echo "FAIL $what: it ended before it was stopped"; fail=1; return; fi
  kill "-$sig" "$pid"
  wait "$pid" 2>/dev/null
  local left=""
  for i in $(seq 1 100); do
    left=""
    for h in $helpers; do [ -d "/proc/$h" ] && ! grep -q '^State:.*Z' "/proc/$h/status" 2>/dev/null && left="$left $h"; done
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "FAIL $what: left running:"; ps -o pid,stat,pcpu,args -p $left | cut -c1-160
    kill -9 $left 2>/dev/null; fail=1
  else
    echo "ok   $what: $(echo $helpers | wc -w) helper processes ended with it"
  fi
}

check "Standalone after SIGTERM" TERM "$standalone"
check "a host killed with the window open" KILL env TW_HOLD_EDITOR=1 "$host"
exit $fail
