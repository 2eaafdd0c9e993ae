#!/usr/bin/env bash
# The unit switched off at random moments while it installs an update: each
# kill takes the whole simulated unit (the sandbox and everything in it),
# and the next start finds a slot that holds a whole version, the one that
# ran or the one being installed, never a mix; the last start comes up.
#
#   powerCut_test.sh SANDBOX SOURCE_DIR BUILD_DIR
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SANDBOX SOURCE_DIR BUILD_DIR" >&2; exit 2; }
sandbox=$1 src=$2 build=$3
kills=12
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm ed25519 -out "$work/key.pem"
# Two versions that take each other's place: both marked as downgrades.
for version in 1.5.1 1.5.2; do
  "$src/script/package" --arch native --build-dir "$build" --no-build --key "$work/key.pem" --version $version \
    --downgrade --output "$work/$version.tar.gz" 2>/dev/null >/dev/null
done
"$src/sim/boot/install-factory" "$work/1.5.1.tar.gz" "$work/slots"
slots=$work/slots

running_version() {
  sed -n 's/^version //p' "$slots/$(sed -n 's/^slot //p' "$slots/boot")/MANIFEST"
}
# install VERSION: the unit starts and runs its installation script on the
# archive; `started` appears as the script starts. Runs in the background.
install() {
  rm -f "$work/started"
  "$sandbox" --slots "$slots" -- "$src/sim/boot/start-slot" sh -c \
    "cp '$work/$1.tar.gz' /home/root/zelupdate.tar.gz && touch '$work/started' && exec /usr/local/var/www/fwupload.sh" \
    >"$work/status" 2>/dev/null &
  unit=$!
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
wait_started() {
  while [ ! -e "$work/started" ] && kill -0 "$unit" 2>/dev/null; do sleep 0.01; done
}
# What the next start finds: the slot the boot loader starts, checked here
# on its own against the key and the MANIFEST.
check_start() {
  local slot dir
  slot=$("$sandbox" --slots "$slots" -- "$src/sim/boot/start-slot" cat /run/zel8d/slot 2>/dev/null) || {
    echo "FAILED: $1: no start" >&2
    exit 1
  }
  dir=$slots/$slot
  openssl pkeyutl -verify -pubin -inkey <(openssl pkey -in "$work/key.pem" -pubout) -rawin -in "$dir/MANIFEST" \
    -sigfile "$dir/MANIFEST.sig" >/dev/null &&
    (cd "$dir" && grep -E '^[0-9a-f]{64}  ' MANIFEST | sha256sum --check --strict --quiet) || {
    echo "FAILED: $1: slot $slot started, which does not hold a whole version" >&2
    exit 1
  }
  started_version=$(sed -n 's/^version //p' "$dir/MANIFEST")
}

# One install to its end gives the time over which the kills are spread.
install 1.5.2
wait_started
begin=$(date +%s%N)
wait "$unit"
grep -q 'Version 1.5.2 is installed' "$work/status" || { cat "$work/status" >&2; exit 1; }
spread_ms=$((($(date +%s%N) - begin) / 1000000))
check_start "the install to its end"
[ "$started_version" = 1.5.2 ] || { echo "FAILED: the install to its end starts $started_version" >&2; exit 1; }

old=0 new=0
for round in $(seq "$kills"); do
  before=$(running_version)
  next=1.5.1
  [ "$before" != 1.5.1 ] || next=1.5.2
  install "$next"
  wait_started
  delay=$((RANDOM % spread_ms))
  if init=$(unit_init); then
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -KILL "$unit" 2>/dev/null || true
  fi
  wait "$unit" 2>/dev/null || true
  while [ -n "$init" ] && running "$init"; do sleep 0.01; done
  check_start "kill $round while installing $next over $before"
  case $started_version in
    "$before") old=$((old + 1)) ;;
    "$next") new=$((new + 1)) ;;
    *) echo "FAILED: kill $round: started $started_version, neither $before nor $next" >&2; exit 1 ;;
  esac
done

# And the unit comes up: its page answers.
"$sandbox" --unit --slots "$slots" -- bash -c '
  "$1" & boot=$!
  until [ "$(curl -s -o /dev/null -w "%{http_code}" http://127.0.0.1/)" = 401 ]; do
    kill -0 $boot 2>/dev/null || exit 1
    sleep 0.1
  done
  kill -INT $boot
  wait $boot' _ "$src/sim/boot/boot" >"$work/up" 2>&1 || { cat "$work/up" >&2; echo "FAILED: the last start did not come up" >&2; exit 1; }
echo "power cut: $kills kills within ${spread_ms} ms of an install's start: $old started the old version, $new the new one"
