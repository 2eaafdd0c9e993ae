#!/usr/bin/env bash
# The simulated unit's flash: with --flash DIR, what one run writes to
# /mnt/fs is there in the next and stays in DIR on the host; without it every
# run starts empty. The unit's own mount command for the partition succeeds
# inside, and other mounts still work.
set -euo pipefail
sandbox=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$sandbox" --unit --no-interrupts --flash "$work/flash" -- sh -c '
  mkdir -p /mnt/fs && mount -t jffs2 /dev/mtdblock4 /mnt/fs || exit 10
  printf "stored in run one" >/mnt/fs/P5 || exit 11
  mkdir /tmp/zel-flash-probe.$$ && mount -t tmpfs probe /tmp/zel-flash-probe.$$ || exit 12
  umount /tmp/zel-flash-probe.$$ && rmdir /tmp/zel-flash-probe.$$
' || fail "first run (status $?)"
[ "$(cat "$work/flash/P5")" = "stored in run one" ] || fail "P5 not in the host directory"

out=$("$sandbox" --unit --no-interrupts --flash "$work/flash" -- cat /mnt/fs/P5) || fail "second run"
[ "$out" = "stored in run one" ] || fail "P5 not recalled in the next run: '$out'"

out=$("$sandbox" --unit --no-interrupts -- sh -c 'ls -A /mnt/fs') || fail "run without --flash"
[ -z "$out" ] || fail "a run without --flash sees '$out'"

if "$sandbox" --flash "$work/flash" -- true 2>/dev/null; then fail "--flash without --unit accepted"; fi
echo "flash_keeps_presets: 1 passed, 0 failed"
