#!/usr/bin/env bash
# The zelinterrupt kernel-module test: builds the module and the test GPIO chip
# with Kbuild against the installed Debian kernel headers, builds the static
# test program, packs them with busybox into an initramfs and boots Debian's
# kernel of the same version in qemu-system-x86_64 (TCG, no KVM). The guest
# runs the checks and reports its verdict through isa-debug-exit. Nothing is
# loaded into the host kernel.
#
#   run-qemu-test.sh WORK_DIR [C_COMPILER]
#
# Everything is built under WORK_DIR (the CMake binary dir). Exit status:
# 0 pass, 1 fail (build error or warning, failed check, panic, hang),
# 77 skip (no qemu-system-x86_64 on this machine).
# QEMU_TIMEOUT (seconds, default 300) bounds the boot.
set -euo pipefail

src_dir=$(cd "$(dirname "$0")/.." && pwd)
work=${1:?usage: run-qemu-test.sh WORK_DIR [C_COMPILER]}
cc=${2:-cc}
qemu_timeout=${QEMU_TIMEOUT:-300}

fail() { echo "zelinterrupt test: FAIL: $*" >&2; exit 1; }

if ! command -v qemu-system-x86_64 >/dev/null; then
  echo "zelinterrupt test: SKIP: qemu-system-x86_64 is not installed (script/bootstrap installs it)"
  exit 77
fi

# The kernel: the newest version with both an image in /boot and headers
# (/lib/modules/<version>/build). Never hard-coded: it moves with Debian's
# linux-image-amd64 / linux-headers-amd64 packages.
version=
for build in /lib/modules/*/build; do
  v=$(basename "$(dirname "$build")")
  [ -f "$build/Makefile" ] && [ -r "/boot/vmlinuz-$v" ] && version+="$v"$'\n'
done
version=$(printf '%s' "$version" | sort -V | tail -n 1)
[ -n "$version" ] || fail "no kernel with both /boot/vmlinuz-<version> and headers in \
/lib/modules/<version>/build (install linux-image-amd64 and linux-headers-amd64)"
kdir=/lib/modules/$version/build
kernel=/boot/vmlinuz-$version
echo "zelinterrupt test: kernel $version"

busybox=$(command -v busybox || true)
[ -n "$busybox" ] || fail "busybox not found (install busybox-static)"
if ldd "$busybox" >/dev/null 2>&1; then
  fail "$busybox is dynamically linked (install busybox-static)"
fi
command -v cpio >/dev/null || fail "cpio not found"

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Kbuild writes next to the sources: build copies in the work dir. Any
# warning (compiler or modpost) fails the test.
build_module() { # name source-dir file...
  local name=$1 from=$2
  shift 2
  mkdir -p "$work/$name"
  for f in "$@"; do cp "$from/$f" "$work/$name/"; done
  echo "zelinterrupt test: building $name.ko against $kdir"
  if ! make -C "$kdir" M="$work/$name" modules >"$work/$name/build.log" 2>&1; then
    cat "$work/$name/build.log"
    fail "building $name.ko failed"
  fi
  if grep -i 'warning' "$work/$name/build.log"; then
    fail "building $name.ko gave warnings"
  fi
  [ -f "$work/$name/$name.ko" ] || fail "$name.ko not produced"
}
build_module zelinterrupt "$src_dir" zelinterrupt.c Kbuild
build_module zeltestgpio "$src_dir/test" zeltestgpio.c Kbuild

echo "zelinterrupt test: building the static test program"
"$cc" -static -O2 -Wall -Wextra -Werror -o "$work/zelint_test" "$src_dir/test/zelint_test.c" \
  || fail "building zelint_test failed"

root=$work/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,tmp,modules}
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$work/zelinterrupt/zelinterrupt.ko" "$work/zeltestgpio/zeltestgpio.ko" "$root/modules/"
cp "$work/zelint_test" "$root/bin/zelint_test"
cat >"$root/init" <<'INIT'
#!/bin/sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t debugfs debugfs /sys/kernel/debug
echo "zelinterrupt guest: kernel $(uname -r), $(grep -c ^processor /proc/cpuinfo) CPUs"
/bin/zelint_test /modules
echo "zelinterrupt guest: zelint_test ended with status $? without a verdict"
poweroff -f
INIT
chmod 755 "$root/init"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -1 >"$work/initramfs.cpio.gz"

# Verdict: the guest writes 0x10 (pass) or 0x11 (fail) to isa-debug-exit,
# qemu exits with (value << 1) | 1 = 33 or 35. A panic reboots (panic=-1),
# which -no-reboot turns into exit 0; a hang hits the time-out.
echo "zelinterrupt test: booting $kernel in qemu (TCG), time-out ${qemu_timeout}s"
log=$work/guest.log
set +e
timeout --kill-after=10 "$qemu_timeout" qemu-system-x86_64 \
  -accel tcg -machine pc -cpu max -smp 2 -m 256M \
  -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio.gz" \
  -append "console=ttyS0 loglevel=4 panic=-1 oops=panic" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  </dev/null >"$log" 2>&1
status=$?
set -e
tr -d '\r' <"$log"

case $status in
  33)
    grep -q '^ZELINT-TEST: PASS' "$log" || fail "pass reported without the test's PASS line"
    echo "zelinterrupt test: PASS"
    exit 0 ;;
  35) fail "checks failed in the guest (see above)" ;;
  124|137) fail "hang: the guest did not finish within ${qemu_timeout}s" ;;
  0) fail "the guest ended without a verdict (kernel panic or early power-off; see above)" ;;
  *) fail "qemu ended with status $status" ;;
esac
