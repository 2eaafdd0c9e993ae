#!/usr/bin/env bash
# script/run refuses, before it builds or starts anything, a host port that
# something else holds, and says which.
set -euo pipefail
run=$1

# Hold a free port of our own on 127.0.0.1.
socat TCP-LISTEN:0,bind=127.0.0.1 /dev/null &
holder=$!
trap 'kill $holder 2>/dev/null || true' EXIT
port=
for _ in $(seq 250); do
  port=$(ss -Hltnp | awk -v pid="pid=$holder," 'index($0, pid) { n = split($4, a, ":"); print a[n]; exit }')
  [ -n "$port" ] && break
  sleep 0.02
done
[ -n "$port" ] || { echo "could not hold a port"; exit 1; }

status=0
output=$("$run" --port "$port" 2>&1 </dev/null) || status=$?
if [ "$status" -ne 1 ]; then echo "exit status $status, expected 1: $output"; exit 1; fi
# Another engineer's unit may hold 8080 or 8081 first: then that is named.
if ! grep -Eq "port ($port|8080|8081) on this host is taken" <<<"$output"; then
  echo "no clear refusal: $output"; exit 1
fi
if grep -q "starting the simulated unit" <<<"$output"; then echo "it went on: $output"; exit 1; fi

# Arguments it does not know are refused too.
status=0
"$run" --port 70000 >/dev/null 2>&1 </dev/null || status=$?
[ "$status" -eq 2 ] || { echo "--port 70000 gave $status, expected 2"; exit 1; }
echo ok
