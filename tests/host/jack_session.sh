# Sourced by the jalv checks: a JACK server with the dummy driver (48 kHz, 256-frame periods)
# of this script's own, and the clean-up of everything started with `started`.
# Needs: the tools named in `jack_tools`, set before sourcing.
for tool in jackd jalv jack_lsp jack_connect stdbuf ${jack_tools:-}; do
  command -v "$tool" > /dev/null || { echo "no $tool: skipped"; exit 77; }
done
# A check's verdict says nothing of the plug-in when the server itself fell behind (an xrun, as
# on a busy machine): a client then misses a cycle and the frame clock jumps. Such a run ends
# with `jack_failed`, which exits 75 when the server logged an xrun; the check then runs again,
# three times at most, and a failure without an xrun fails at once.
if [ -z "${TW_JACK_ATTEMPT:-}" ]; then
  for attempt in 1 2 3; do
    TW_JACK_ATTEMPT=$attempt bash "$0" "$@"
    rc=$?
    [ "$rc" = 75 ] || exit "$rc"
    echo "attempt $attempt: the JACK server fell behind (an xrun), so the run says nothing; running again"
  done
  echo "FAIL the JACK server fell behind in every attempt"
  exit 1
fi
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
started() { pids+=("$1"); }
# Clients end before the server, newest first (a client whose server has gone can hang in its
# close); whatever still runs five seconds later is killed outright, so no check hangs here.
cleanup() {
  local i p alive
  for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do kill "${pids[i]}" 2> /dev/null; done
  for _ in $(seq 50); do
    alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2> /dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -9 "$p" 2> /dev/null; done
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="tw-jack-$$" JACK_NO_AUDIO_RESERVATION=1
# Real-time scheduling where the system allows it (else jackd goes on without), so other work
# on the machine delays the server's cycles as little as it can.
jackd -R -P 60 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 & started $!
for _ in $(seq 100); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done

# Waits until every named port exists.
wait_ports() {
  local p want missing
  for _ in $(seq 150); do
    p=$(jack_lsp 2> /dev/null)
    missing=0
    for want in "$@"; do grep -qxF "$want" <<< "$p" || missing=1; done
    [ "$missing" = 0 ] && return 0
    sleep 0.1
  done
  return 1
}

# Ends a check that found a fault: 75 (run again) when the server logged an xrun, else 1.
jack_failed() {
  if grep -q 'XRun' "$work/jackd.log"; then exit 75; fi
  exit 1
}

# Waits (up to 30 s) until `file` holds at least `count` lines matching `pattern`.
wait_lines() {
  local file=$1 pattern=$2 count=$3
  for _ in $(seq 300); do
    [ "$(grep -cE "$pattern" "$file" 2> /dev/null || true)" -ge "$count" ] && return 0
    sleep 0.1
  done
  return 1
}
