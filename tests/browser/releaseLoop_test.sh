#!/usr/bin/env bash
# The release loop end to end, each start of the unit a sandbox of its own
# over the same slots (as script/run keeps them): a unit fresh from the
# factory with version 1.5.1 takes 1.5.2, signed by script/package, through
# the page; after the restart it runs 1.5.2 and takes 1.5.3, whose zelapp
# never comes up; three starts of it fail, and the fourth runs 1.5.2 again
# and says it runs its fallback.
#
#   releaseLoop_test.sh SANDBOX SOURCE_DIR BUILD_DIR RESULTS_DIR
#
# The unit's programs are the native build's: the same archive and install
# as for the unit, without the armhf build's time under qemu.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 SANDBOX SOURCE_DIR BUILD_DIR RESULTS_DIR" >&2; exit 2; }
sandbox=$1 src=$2 build=$3 results=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$results" && mkdir -p "$results"
openssl genpkey -algorithm ed25519 -out "$work/key.pem"

# package BUILD VERSION: the archive's path.
package() {
  "$src/script/package" --arch native --build-dir "$1" --no-build --key "$work/key.pem" --version "$2" \
    --output "$work/$2.tar.gz" 2>/dev/null
}
# A build whose zelapp ends at once.
mkdir -p "$work/broken/zelfpgactrl" "$work/broken/update"
printf '#!/bin/sh\necho "zelapp: cannot start" >&2\nexit 1\n' >"$work/broken/zelfpgactrl/zelapp"
chmod +x "$work/broken/zelfpgactrl/zelapp"
cp "$build/update/update" "$work/broken/update/update"

"$src/unit/boot/install-factory" "$(package "$build" 1.5.1)" "$work/slots"

# page_step STEP BEFORE [ARCHIVE AFTER]: one start of the unit with the page's
# step of the loop.
page_step() {
  echo "== start: $1" >&2
  ZEL_RELEASE_STEP=$1 ZEL_VERSION_BEFORE=$2 ZEL_UPDATE_ARCHIVE=${3:-} ZEL_VERSION_AFTER=${4:-} \
    "$sandbox" --unit --slots "$work/slots" -- \
    "$src/tests/browser/runInUnit.sh" --boot "$results/$1" specs/releaseLoop.spec.js
}

page_step update 1.5.1 "$(package "$build" 1.5.2)" 1.5.2
page_step restarted 1.5.2 "$(package "$work/broken" 1.5.3)" 1.5.3
for start in 1 2 3; do
  echo "== start: 1.5.3, $start" >&2
  status=0
  "$sandbox" --unit --slots "$work/slots" -- "$src/unit/boot/boot" >"$work/out" 2>&1 || status=$?
  if [ $status -eq 0 ] || ! grep -q "slot a did not come up, its page and update service answering (start $start in a row" "$work/out"; then
    cat "$work/out" >&2
    echo "FAILED: start $start of the version that does not come up (status $status)" >&2
    exit 1
  fi
done
page_step fallback 1.5.2
grep -q "slot a did not come up in 3 starts; starting slot b (1.5.2) instead" "$results/fallback/unit.log" || {
  echo "FAILED: the fallback start did not say why" >&2
  exit 1
}
echo "release loop: 1.5.1 -> 1.5.2 through the page, 1.5.3 three times down, 1.5.2 again as the fallback"
