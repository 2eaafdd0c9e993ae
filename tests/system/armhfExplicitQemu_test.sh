#!/usr/bin/env bash
# The ARM unit where the kernel gives the sandbox no binfmt_misc instance of
# its own (before Linux 6.7, as Debian 12's own kernel): ZEL_SANDBOX_QEMU=
# explicit forces the path on which the sandbox starts the emulator itself.
# The cross build's programs, packaged and installed as a unit fresh from
# the factory, start from their slot as script/run starts them
# (unit/boot/boot): the page answers through the nginx zelapp started, both
# WebSocket services listen, zelapp and the update service run under
# qemu-arm started explicitly, each under its own name, and SIGINT ends the
# unit in order.
#
#   armhfExplicitQemu_test.sh SANDBOX SOURCE_DIR ARMHF_BUILD
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  src=$2
  log=$ZEL_SANDBOX_STATE/boot.log
  fail() {
    echo "FAILED: $*" >&2
    cat "$log" >&2
    exit 1
  }
  [ -n "${ZEL_SANDBOX_LAUNCH:-}" ] || fail "the sandbox did not take the explicit path"
  env --default-signal=INT "$src/unit/boot/boot" >"$log" 2>&1 &
  boot=$!
  # A safety net only: the emulated start on a loaded machine is slow.
  for _ in $(seq 6000); do
    grep -q "zel-boot: slot a is up" "$log" && break
    kill -0 "$boot" 2>/dev/null || fail "the unit ended before it came up"
    sleep 0.1
  done
  grep -q "zel-boot: slot a is up" "$log" || fail "the unit did not come up"
  for port in 8080 8081; do
    ss -Hltn "sport = :$port" | grep -q . || fail "nothing listens on $port"
  done
  for name in zelapp update; do
    # The oldest: zelapp's own children carry its name until they exec.
    pid=$(pgrep -o -x "$name") || fail "no process named $name"
    mapfile -d '' words <"/proc/$pid/cmdline"
    if [ "${words[1]:-}" != -0 ] || [ "$(readlink "/proc/$pid/exe")" != /usr/bin/qemu-arm-static ]; then
      fail "$name does not run under the explicitly started emulator: ${words[*]}"
    fi
  done
  kill -INT "$boot"
  status=0
  wait "$boot" || status=$?
  [ "$status" -eq 0 ] || fail "the unit ended with status $status after SIGINT"
  exit 0
fi

[ $# -eq 3 ] || { echo "usage: $0 SANDBOX SOURCE_DIR ARMHF_BUILD" >&2; exit 2; }
sandbox=$1 src=$2 armhf_build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm ed25519 -out "$work/key.pem"
"$src/script/package" --arch armhf --build-dir "$armhf_build" --no-build --key "$work/key.pem" \
  --version 1.5.0 --output "$work/factory.tar.gz" >/dev/null
"$src/unit/boot/install-factory" "$work/factory.tar.gz" "$work/slots"
ZEL_SANDBOX_QEMU=explicit "$sandbox" --arch armhf --unit --slots "$work/slots" -- "$0" --inside "$src"
