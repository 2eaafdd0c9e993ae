#!/usr/bin/env bash
# A fresh clone of this repository, with no build directory, brings up the
# simulated unit with script/run (tests/run/newcomer.sh says how it is
# judged). Arguments after the repository go to newcomer.sh.
set -euo pipefail
repository=$1
shift
clone=$(mktemp -d "${TMPDIR:-/tmp}/zel-clone.XXXXXX")
trap 'rm -rf "$clone"' EXIT
git clone --quiet "$repository" "$clone/zel8d"
"$(dirname "$(readlink -f "$0")")/newcomer.sh" "$clone/zel8d" "$@"
