#!/bin/sh
# The simulated unit's installation script, started by the update service
# with its output appended to the status file. It checks the uploaded
# archive and stages its files for the next start; nothing is installed
# over the running system.
#
# Archive format: a gzip'd tar of regular files and directories with
# relative names, holding at its top a file MANIFEST that lists every other
# file of the archive as "<sha-256 in hex>  <path>" (sha256sum's format).
# Each progress line ends with "<br/>", which separates the lines on the
# front panel; the last line ends with a line feed.
set -u

archive=/home/root/zelupdate.tar.gz
staged=/home/root/update
work=/home/root/update.incoming

say() { printf '%s<br/>' "$*"; }
fail() {
    rm -rf "$work"
    printf 'Update failed: %s. Nothing was changed; it is safe to reboot.\n' "$*"
    exit 1
}

say "Checking the update archive"
[ -s "$archive" ] || fail "no archive was uploaded"
gzip -t "$archive" 2>/dev/null || fail "the archive is damaged"
listing=$(tar -tzvf "$archive" 2>/dev/null) || fail "the archive cannot be read"
# Regular files and directories only: a link could point the unpacking
# outside the staging folder.
if printf '%s\n' "$listing" | grep -qv '^[-d]'; then
    fail "the archive holds links or special files"
fi
names=$(tar -tzf "$archive") || fail "the archive cannot be read"
if printf '%s\n' "$names" | grep -qE '^/|(^|/)\.\.(/|$)'; then
    fail "the archive holds paths outside its folder"
fi

rm -rf "$work" && mkdir -p "$work" || fail "no space to unpack"
tar -xzf "$archive" -C "$work" --no-same-owner --no-same-permissions 2>/dev/null \
    || fail "the archive cannot be unpacked"
[ -f "$work/MANIFEST" ] || fail "the archive has no MANIFEST"
if grep -qvE '^[0-9a-f]{64}  [A-Za-z0-9._/+-]+$' "$work/MANIFEST" \
    || grep -qE '  (/|(.*/)?\.\.(/|$))' "$work/MANIFEST"; then
    fail "the MANIFEST is malformed"
fi

say "Verifying checksums"
(cd "$work" && sha256sum --check --strict --quiet MANIFEST >/dev/null 2>&1) \
    || fail "a file does not match its checksum"
count=0
for file in $(cd "$work" && find . -type f ! -path ./MANIFEST | sed 's|^\./||'); do
    grep -qE "^[0-9a-f]{64}  $(printf '%s' "$file" | sed 's/[.+]/\\&/g')\$" "$work/MANIFEST" \
        || fail "$file is not in the MANIFEST"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "the archive holds no files"

say "Staging $count files"
rm -rf "$staged.old"
[ ! -e "$staged" ] || mv "$staged" "$staged.old" || fail "the previous update cannot be moved aside"
mv "$work" "$staged" || fail "the update cannot be staged"
rm -rf "$staged.old"
sync

printf 'Update staged; it is safe to reboot the unit now.\n'
