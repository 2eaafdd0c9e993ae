#!/usr/bin/env bash
# Inside the simulated unit: starts zelapp with the update service beside it
# (as script/run does), waits for the page, runs the Playwright tests against
# it and shuts the unit's programs down with SIGINT. With --boot the unit
# starts from its slots (unit/boot/boot; the sandbox needs --slots).
#
#   runInUnit.sh (UPDATE ZELAPP | --boot) RESULTS_DIR [playwright test arguments...]
#
# RESULTS_DIR receives the report and, for a failed test, its screenshot.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
sim=$here/../../sim
unit_dir=$here/../../unit
# shellcheck source=sim/sandbox/waiting.sh
. "$sim/sandbox/waiting.sh"
usage() { echo "usage: $0 (UPDATE ZELAPP | --boot) RESULTS_DIR [ARGS...]" >&2; exit 2; }
if [ "${1:-}" = --boot ]; then
  [ $# -ge 2 ] || usage
  unit=("$unit_dir/boot/boot")
  shift
else
  [ $# -ge 3 ] || usage
  unit=("$unit_dir/boot/run-beside" "$1" -- "$2")
  shift 2
fi
results=$1
shift

if [ ! -d "$here/node_modules/@playwright/test" ]; then
  echo "$0: Playwright is not installed in $here (script/bootstrap runs npm ci there)" >&2
  exit 1
fi
rm -rf "$results" && mkdir -p "$results"

# Background jobs start with SIGINT ignored; env gives it back, so the
# SIGINT at the end reaches both programs.
env --default-signal=INT "${unit[@]}" >"$results/unit.log" 2>&1 &
unit_pid=$!

# nginx answers (401 without the login) once zelapp has set up its services
# and started it; the page itself reconnects until the services answer. Two
# minutes at most: zelapp computes its filter bank first, slowly on a loaded
# machine or under a sanitizer.
page_up() { [ "$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1/)" = 401 ]; }
until page_up; do
  if ! kill -0 "$unit_pid" 2>/dev/null || [ "$SECONDS" -gt 120 ]; then
    echo "$0: the unit's page did not come up:" >&2
    cat "$results/unit.log" >&2
    exit 1
  fi
  sleep 0.1
done

# Not `status`: wait_for sets that one to the unit's.
tests=0
(cd "$here" && ZEL_RESULTS="$results" ZEL_BASE_URL=http://127.0.0.1 \
  node_modules/.bin/playwright test "$@") || tests=$?

kill -INT "$unit_pid" 2>/dev/null || true
wait_for "$unit_pid"
if [ "$tests" -ne 0 ]; then
  echo "--- the unit's output" >&2
  cat "$results/unit.log" >&2
fi
exit "$tests"
