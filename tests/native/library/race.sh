#!/usr/bin/env bash
# Four processes save one Knowledge document 200 times each; with "1", one of them is
# killed (SIGKILL) mid-run. Every acknowledged save must be in the final document.
set -u
exe="$1"
kill_one="$2"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
declare -a pids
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
status=0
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
