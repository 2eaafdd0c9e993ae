#!/usr/bin/env bash
# The unit sandbox as script/run uses it, seen from the host: the web page is
# forwarded to a host port, Ctrl-C (SIGINT to the process group) reaches the
# command exactly once, the command's exit status comes back, and nothing of
# the sandbox is left: processes, mounts, interfaces, the forwarder's port.
set -euo pipefail
sandbox=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

snapshot() {
  { awk '{print $5}' /proc/self/mountinfo | sort; ip -o link show | awk -F': ' '{print $2}' | sort; }
}
listening() {
  ss -Hltn "sport = :$1" | grep -q .
}

port=
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! listening "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port"; exit 1; }

before=$(snapshot)

# The command reports its PID namespace, serves the page, counts the SIGINTs
# it gets and, a second after the first, ends with status 7.
setsid "$sandbox" --unit --http "$port" -- bash -c '
  readlink /proc/self/ns/pid
  /usr/sbin/nginx
  n=0
  trap "n=\$((n + 1))" INT
  while [ $n -eq 0 ]; do sleep 0.1; done
  sleep 1
  echo "interrupts $n"
  /usr/sbin/nginx -s quit
  exit 7
' >"$work/out" 2>"$work/err" &
sandbox_pid=$!

status=0
page=
for _ in $(seq 600); do
  page=$(curl -s --max-time 5 "http://127.0.0.1:$port/" || true)
  [ -z "$page" ] || break
  kill -0 "$sandbox_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "web server is running" <<<"$page"; then
  echo "the page did not come through the host port"; status=1
fi

kill -INT -- "-$sandbox_pid"
sandbox_status=0
wait "$sandbox_pid" || sandbox_status=$?

namespace=$(head -n 1 "$work/out")
if ! grep -qx "interrupts 1" "$work/out"; then
  echo "the command did not get exactly one SIGINT:"; cat "$work/out"; status=1
fi
if [ "$sandbox_status" -ne 7 ]; then
  echo "exit status $sandbox_status, not the command's 7"; cat "$work/err"; status=1
fi
for ns in /proc/[0-9]*/ns/pid; do
  if [ "$(readlink "$ns" 2>/dev/null)" = "$namespace" ]; then
    echo "a process of the sandbox still runs: ${ns%/ns/pid}"; status=1
  fi
done
if listening "$port"; then echo "the forwarder still listens on $port"; status=1; fi
after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "mounts or interfaces differ:"; diff <(echo "$before") <(echo "$after") || true
  status=1
fi
exit $status
