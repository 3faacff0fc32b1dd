#!/usr/bin/env bash
# Four processes save one Knowledge document 200 times each; with "1", one of them is
# killed (SIGKILL) mid-run. With "held", four windows (each through its library bridge)
# save 20 times each while another process holds the save lock past the three seconds a
# save once waited. Every acknowledged save must be in the final document.
set -u
exe="$1"
mode="$2"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
declare -a pids
status=0
if [ "$mode" = held ]; then
  "$exe" hold "$dir/Knowledge" "$dir/ready1" "$dir/ready2" "$dir/ready3" "$dir/ready4" > "$dir/hold" &
  holder=$!
  for _ in $(seq 1 3000); do
    grep -q held "$dir/hold" 2>/dev/null && break
    sleep 0.01
  done
  for n in 1 2 3 4; do
    "$exe" window "$dir/Knowledge" "w$n" 20 "$dir/ready$n" > "$dir/ack$n" &
    pids[$n]=$!
  done
  for n in 1 2 3 4; do
    wait "${pids[$n]}" || { echo "window $n failed"; status=1; }
  done
  wait "$holder" || status=1
  cat "$dir"/ack? > "$dir/acks"
  "$exe" check "$dir/Knowledge" "$dir/acks" 1 || status=1
  [ "$(wc -l < "$dir/acks")" = 80 ] || { echo "not every save was acknowledged"; status=1; }
  exit $status
fi
kill_one="$mode"
for n in 1 2 3 4; do
  "$exe" work "$dir/Knowledge" "w$n" 200 > "$dir/ack$n" &
  pids[$n]=$!
done
if [ "$kill_one" = 1 ]; then
  for _ in $(seq 1 3000); do
    [ "$(wc -l < "$dir/ack2")" -ge 30 ] && break
    sleep 0.01
  done
  kill -9 "${pids[2]}"
fi
for n in 1 2 3 4; do
  if ! wait "${pids[$n]}"; then
    if [ "$kill_one" = 1 ] && [ "$n" = 2 ]; then continue; fi
    echo "worker $n failed"
    status=1
  fi
done
cat "$dir"/ack? > "$dir/acks"
"$exe" check "$dir/Knowledge" "$dir/acks" "$((1 - kill_one))" || status=1
exit $status
