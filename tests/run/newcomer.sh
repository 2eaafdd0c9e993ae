#!/usr/bin/env bash
# What a newcomer does first, in the tree TREE (a fresh clone, no build
# directory): `script/run` until the page answers through nginx with the
# factory login, then Ctrl-C and an orderly end; or, with --audio, a short
# generated recording through `script/run --audio`. Extra arguments go to
# script/run (e.g. --arch armhf).
#
#   newcomer.sh TREE [--audio] [SCRIPT_RUN_ARGS...]
#
# The first run builds from nothing, slowly on a loaded 2-core machine: the
# page has up to 40 minutes to answer. Fails with script/run's output.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 TREE [--audio] [SCRIPT_RUN_ARGS...]" >&2; exit 2; }
tree=$(readlink -f "$1")
shift
audio=0
if [ "${1:-}" = --audio ]; then audio=1; shift; fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zel-newcomer.XXXXXX")
log=$scratch/run.log
run_pid=
cleanup() {
  [ -z "$run_pid" ] || kill -KILL -- "-$run_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "newcomer: $*" >&2
  echo "---- script/run's output:" >&2
  cat "$log" >&2
  exit 1
}

if [ $audio -eq 1 ]; then
  # script/run installs what it needs; the recording needs Python's numpy now.
  (cd "$tree" && script/bootstrap --without-browser-tests) >"$log" 2>&1 || fail "script/bootstrap failed"
  # Three seconds of two channels: a tone in bursts over noise, and noise
  # alone; enough for the run to learn, summarise and end.
  /usr/bin/python3 - "$scratch/in.wav" <<'EOF' || fail "could not write the recording"
import sys, numpy as np, soundfile as sf
rate = 48000
t = np.arange(3 * rate) / rate
rng = np.random.default_rng(1)
noise = 0.02 * rng.standard_normal((t.size, 2))
burst = 0.3 * np.sin(2 * np.pi * 440 * t) * ((t % 1.0) > 0.5)
noise[:, 0] += burst
sf.write(sys.argv[1], noise.astype(np.float32), rate, subtype="PCM_16")
EOF
  (cd "$tree" && exec script/run --state "$scratch/state" --audio "$scratch/in.wav" --out "$scratch/out.wav" "$@") \
    >>"$log" 2>&1 </dev/null
  status=$?
  [ "$status" -eq 0 ] || fail "script/run --audio ended with status $status"
  for f in out.wav out-spectrogram.png out-summary.txt; do
    [ -s "$scratch/$f" ] || fail "script/run --audio wrote no $f"
  done
  echo "newcomer: script/run --audio wrote the recording, its spectrograms and its summary"
  exit 0
fi

port=8000
page() { curl -s -o /dev/null -w '%{http_code}' "$@" "http://127.0.0.1:$port/"; }
# A session of its own: Ctrl-C reaches script/run's whole process group, as
# from a terminal.
setsid env --default-signal=INT bash -c 'cd "$1" && shift && exec script/run "$@"' run "$tree" --state "$scratch/state" --port "$port" "$@" \
  >"$log" 2>&1 </dev/null &
run_pid=$!
for _ in $(seq 2400); do
  [ "$(page -u admin:zel8d)" = 200 ] && break
  kill -0 "$run_pid" 2>/dev/null || fail "script/run ended before the page answered"
  sleep 1
done
[ "$(page -u admin:zel8d)" = 200 ] || fail "the page did not answer with the factory login"
[ "$(page)" = 401 ] || fail "the page answered without the login"
grep -q "admin / zel8d" "$log" || fail "the start-up banner does not name the login"

kill -INT -- "-$run_pid"
for _ in $(seq 120); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$run_pid" 2>/dev/null && fail "script/run did not end within a minute of Ctrl-C"
wait "$run_pid"
status=$?
run_pid=
[ "$status" -eq 0 ] || fail "script/run ended with status $status after Ctrl-C"
grep -q "zelapp's exit status was 0" "$log" || fail "zelapp did not end in order"
for p in "$port" 8080 8081; do
  ! ss -Hltn "sport = :$p" | grep -q . || fail "port $p is still held after the end"
done
echo "newcomer: the page answered with the factory login; Ctrl-C ended the unit in order"
