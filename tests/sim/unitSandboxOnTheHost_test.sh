#!/usr/bin/env bash
# The unit sandbox as script/run uses it, seen from the host: the web page is
# forwarded to a host port; Ctrl-C (SIGINT to the process group) reaches the
# command exactly once or, while the unit is still coming up, ends the
# sandbox; the command's exit status comes back; and nothing of the sandbox
# is left: processes, mounts, interfaces, the forwarder's port.
set -euo pipefail
sandbox=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

snapshot() {
  { awk '{print $5}' /proc/self/mountinfo | sort; ip -o link show | awk -F': ' '{print $2}' | sort; }
}
listening() {
  ss -Hltn "sport = :$1" | grep -q .
}
free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! listening "$candidate"; then echo "$candidate"; return 0; fi
  done
  echo "no free port" >&2
  exit 1
}

# Starts COMMAND in the unit sandbox as a terminal would, in a session of its
# own, and waits until the sandbox's init runs. Holding its PID namespace open
# keeps the namespace's number from going to another test's sandbox, so that
# every process found with it later is one this sandbox left behind.
start() {
  local port=$1 init= child children
  shift
  setsid "$sandbox" --unit --http "$port" -- "$@" >"$work/out" 2>"$work/err" &
  sandbox_pid=$!
  for _ in $(seq 200); do
    for child in $(cat "/proc/$sandbox_pid/task/$sandbox_pid/children" 2>/dev/null); do
      [ "$(cat "/proc/$child/comm" 2>/dev/null)" = unshare ] || continue
      children=$(cat "/proc/$child/task/$child/children" 2>/dev/null) || continue
      init=${children%% *}
    done
    [ -z "$init" ] || break
    sleep 0.05
  done
  [ -n "$init" ] || { echo "the sandbox's init did not start"; cat "$work/err"; exit 1; }
  namespace=$(readlink "/proc/$init/ns/pid")
  exec {namespace_fd}<"/proc/$init/ns/pid"
}

# Interrupts the sandbox, expects EXPECTED as its status and checks that the
# sandbox ended through its own path and left nothing on the host.
interrupt_and_check() {
  local expected=$1 port=$2 sandbox_status=0 ns
  kill -INT -- "-$sandbox_pid"
  wait "$sandbox_pid" || sandbox_status=$?
  if [ "$sandbox_status" -ne "$expected" ]; then
    echo "exit status $sandbox_status, not $expected"; cat "$work/err"; status=1
  fi
  # The simulator prints its counters when the sandbox ends it; killed
  # with the namespace, it prints nothing.
  if ! grep -q "^zel-fpgasim: " "$work/err"; then
    echo "the unit did not end through its own shutdown:"; cat "$work/err"; status=1
  fi
  for ns in /proc/[0-9]*/ns/pid; do
    if [ "$(readlink "$ns" 2>/dev/null)" = "$namespace" ]; then
      echo "a process of the sandbox still runs: ${ns%/ns/pid}"; status=1
    fi
  done
  exec {namespace_fd}<&-
  if listening "$port"; then echo "the forwarder still listens on $port"; status=1; fi
}

before=$(snapshot)

# Ctrl-C while the unit comes up ends the sandbox before the command starts.
port=$(free_port)
start "$port" sleep 30
interrupt_and_check 130 "$port"

# The command serves the page, counts the SIGINTs it gets and, a second
# after the first, ends with status 7. The trap is set before nginx starts:
# the page is the cue to send the SIGINT.
port=$(free_port)
start "$port" bash -c '
  n=0
  trap "n=\$((n + 1))" INT
  /usr/sbin/nginx
  while [ $n -eq 0 ]; do sleep 0.1; done
  sleep 1
  echo "interrupts $n"
  /usr/sbin/nginx -s quit
  exit 7
'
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
interrupt_and_check 7 "$port"
if ! grep -qx "interrupts 1" "$work/out"; then
  echo "the command did not get exactly one SIGINT:"; cat "$work/out"; status=1
fi

after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "mounts or interfaces differ:"; diff <(echo "$before") <(echo "$after") || true
  status=1
fi
exit $status
