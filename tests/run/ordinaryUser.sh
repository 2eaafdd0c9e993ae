#!/usr/bin/env bash
# As root: the newcomer's first run (newcomer.sh) by an ordinary user, in a
# clone of REPOSITORY of their own, with packages already installed.
# Creates the user if missing. Arguments after USER go to newcomer.sh.
#
#   ordinaryUser.sh REPOSITORY USER [NEWCOMER_ARGS...]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "$0: runs as root (it creates the user)" >&2; exit 2; }
repository=$(readlink -f "$1")
user=$2
shift 2
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
clone=$home/zel8d
rm -rf "$clone"
git clone --quiet "$repository" "$clone"
chown -R "$user:" "$clone"
runuser -u "$user" -- "$clone/tests/run/newcomer.sh" "$clone" "$@"
