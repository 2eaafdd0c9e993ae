#!/usr/bin/env bash
# The unit switched off at random moments while it installs an update: each
# kill takes the whole simulated unit (the sandbox and everything in it),
# and the next start finds a slot that holds a whole version, the one that
# ran or the one being installed, never a mix; the last start comes up
# and counts as good.
#
#   powerCut_test.sh SANDBOX SOURCE_DIR BUILD_DIR
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SANDBOX SOURCE_DIR BUILD_DIR" >&2; exit 2; }
sandbox=$1 src=$2 build=$3
kills=10
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm ed25519 -out "$work/key.pem"
openssl pkey -in "$work/key.pem" -pubout -out "$work/public.pem"
# Two versions that take each other's place: both marked as downgrades.
for version in 1.5.1 1.5.2; do
  "$src/script/package" --arch native --build-dir "$build" --no-build --key "$work/key.pem" --version $version \
    --downgrade --output "$work/$version.tar.gz" 2>/dev/null >/dev/null
done
slots=$work/slots
"$src/unit/boot/install-factory" "$work/1.5.1.tar.gz" "$slots"

# install VERSION: the unit starts (the boot loader chooses and checks its
# slot) and runs its installation script on the archive; `started` names the
# slot the start chose once the script runs. In the background.
install() {
  rm -f "$work/started"
  "$sandbox" --slots "$slots" -- "$src/unit/boot/start-slot" sh -c \
    "cp '$work/$1.tar.gz' /home/root/zelupdate.tar.gz && cp /run/zel8d/slot '$work/started.new' &&
     mv '$work/started.new' '$work/started' && exec /usr/local/var/www/fwupload.sh" >"$work/status" 2>/dev/null &
  unit=$!
  while [ ! -e "$work/started" ] && kill -0 "$unit" 2>/dev/null; do sleep 0.01; done
  [ -e "$work/started" ] || { echo "FAILED: a start found no slot to start" >&2; exit 1; }
}
# The sandbox's init: once it has ended, so has every process of the unit.
unit_init() {
  local unshare
  unshare=$(cat "/proc/$unit/task/$unit/children" 2>/dev/null) && [ -n "$unshare" ] &&
    cat "/proc/${unshare%% *}/task/${unshare%% *}/children" 2>/dev/null
}
running() {
  grep -q '^State:[[:space:]]*[^Z]' "/proc/$1/status" 2>/dev/null
}
# check_started WHAT OLD NEW: the slot the start chose, checked here on its
# own against the key and its MANIFEST (the install writes the other slot),
# holds OLD or NEW; `started_version` is which.
check_started() {
  local slot dir
  slot=$(cat "$work/started")
  dir=$slots/$slot
  openssl pkeyutl -verify -pubin -inkey "$work/public.pem" -rawin -in "$dir/MANIFEST" \
    -sigfile "$dir/MANIFEST.sig" >/dev/null &&
    (cd "$dir" && awk '$1 == "file" { print $3 "  ./" $4 }' MANIFEST | sha256sum --check --strict --quiet) || {
    echo "FAILED: $1: slot $slot started, which does not hold a whole version" >&2
    exit 1
  }
  started_version=$(sed -n 's/^version //p' "$dir/MANIFEST")
  [ "$started_version" = "$2" ] || [ "$started_version" = "$3" ] || {
    echo "FAILED: $1: started $started_version, neither $2 nor $3" >&2
    exit 1
  }
}
other() {
  if [ "$1" = 1.5.1 ]; then echo 1.5.2; else echo 1.5.1; fi
}

# One install to its end gives the time over which the kills are spread.
install 1.5.2
begin=$(date +%s%N)
wait "$unit"
grep -q 'Version 1.5.2 is installed' "$work/status" || { cat "$work/status" >&2; exit 1; }
spread_ms=$((($(date +%s%N) - begin) / 1000000 + 1))

# Each round's start follows the kill before it.
old=0 new=0 previous="the install to its end" expected=(1.5.2 1.5.2)
for round in $(seq "$kills"); do
  next=$(other "$(sed -n 's/^version //p' "$slots/$(sed -n 's/^slot //p' "$slots/boot")/MANIFEST")")
  install "$next"
  check_started "the start after $previous" "${expected[@]}"
  if [ "$round" -gt 1 ]; then
    if [ "$started_version" = "${expected[0]}" ]; then old=$((old + 1)); else new=$((new + 1)); fi
  fi
  delay=$((RANDOM % spread_ms))
  if init=$(unit_init); then
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -KILL "$unit" 2>/dev/null || true
  fi
  wait "$unit" 2>/dev/null || true
  while [ -n "$init" ] && running "$init"; do sleep 0.01; done
  previous="kill $round, ${delay} ms into installing $next over $started_version"
  expected=("$started_version" "$next")
done

# The start after the last kill comes up: its page answers and its update
# service accepts a session, and the boot counts it as good. (A background
# job starts with SIGINT ignored; env gives it back.)
rm -f "$work/started"
"$sandbox" --unit --slots "$slots" -- bash -c '
  env --default-signal=INT "$1" 2>"$3" & boot=$!
  until grep -q "^zel-boot: slot [ab] is up$" "$3"; do
    kill -0 $boot 2>/dev/null || exit 1
    sleep 0.1
  done
  cp /run/zel8d/slot "$2" || exit 1
  kill -INT $boot
  wait $boot' _ "$src/unit/boot/boot" "$work/started" "$work/boot.log" >"$work/up" 2>&1 ||
  { cat "$work/up" "$work/boot.log" >&2; echo "FAILED: the start after the last kill did not come up" >&2; exit 1; }
grep -qx 'tries 0' "$slots/boot" || { echo "FAILED: the start that came up was not counted as good: $(cat "$slots/boot")" >&2; exit 1; }
check_started "the start after $previous" "${expected[@]}"
if [ "$started_version" = "${expected[0]}" ]; then old=$((old + 1)); else new=$((new + 1)); fi
echo "power cut: $kills kills within ${spread_ms} ms of an install's start: the next start ran the old version $old times, the new one $new times"
