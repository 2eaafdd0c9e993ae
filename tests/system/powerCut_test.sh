#!/usr/bin/env bash
# Power cuts: the whole simulated unit is killed (every process at once, as a
# cut does) at a random moment while it stores a preset, autosaves, takes a
# preset upload, changes the web login or the network settings, ROUNDS
# times in turn; each next start checks what the cut left (powerCutRound.cpp)
# and a last start checks the end and stops cleanly. Its flash and /etc/nginx
# live on across the cuts in a directory of its own.
#
#   powerCut_test.sh ZEL_SANDBOX POWER_CUT_ROUND ROUNDS
set -euo pipefail
sandbox=$1
round=$2
rounds=$3
operations=(store autosave upload login network)

dir=$(mktemp -d /tmp/zel-power-cut.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/persist"

# Runs one life of the unit with OPERATION, its output in $dir/out; sets
# `unit` to the sandbox's pid.
start_unit() {
  "$sandbox" --unit --flash "$dir/flash" -- "$round" --persist "$dir/persist" --op "$1" >"$dir/out" 2>&1 &
  unit=$!
}

for (( i = 0; i < rounds; i++ )); do
  operation=${operations[i % ${#operations[@]}]}
  start_unit "$operation"
  # Up to two minutes for a loaded machine to bring the unit up and check it.
  for _ in $(seq 1200); do
    grep -q '^cutting$' "$dir/out" && break
    kill -0 "$unit" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^cutting$' "$dir/out"; then
    kill -KILL "$unit" 2>/dev/null || true
    wait "$unit" || true
    echo "round $i ($operation): the unit did not get to its change" >&2
    cat "$dir/out" >&2
    exit 1
  fi
  # The cut comes within two seconds of the first change.
  delay=$(( RANDOM % 2000 ))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$unit"
  wait "$unit" 2>/dev/null || true
  echo "round $i: power cut ${delay} ms into $operation"
done

start_unit none
status=0
wait "$unit" || status=$?
cat "$dir/out"
exit "$status"
