#!/usr/bin/env bash
# A clone under an overlaid directory (a home directory, /var): what runs in
# the sandbox writes into the tree (test reports, screenshots, the unit's
# logs) reaches the host, and a write beside the tree still stays inside.
#
#   writesThroughToTheTree_test.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
tree=$(mktemp -d /var/tmp/zel-tree.XXXXXX)
trap 'rm -rf "$tree" "$tree.beside"' EXIT
mkdir -p "$tree/sim"
cp -R "$1/sim/sandbox" "$tree/sim/"
mkdir -p "$tree/build/results"

env -u ZEL_SIM_BIN "$tree/sim/sandbox/zel-sandbox" -- sh -c "
  echo report > '$tree/build/results/report.txt' && echo beside > '$tree.beside'"

status=0
if [ "$(cat "$tree/build/results/report.txt" 2>/dev/null)" != report ]; then
  echo "a file written into the tree inside the sandbox did not reach the host"
  status=1
fi
if [ -e "$tree.beside" ]; then
  echo "a file written beside the tree reached the host"
  status=1
fi
exit $status
