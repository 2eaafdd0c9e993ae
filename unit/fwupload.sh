#!/bin/sh
# The simulated unit's installation script, started by the update service
# with its output appended to the status file. It travels in every update
# archive (script/package) and is installed with the version it came with.
#
# The unit has two slots, /mnt/slots/a and /mnt/slots/b, each holding one
# whole version as its archive held it, and a boot choice, /mnt/slots/boot,
# naming the slot to start ("slot a", "tries N" and, after a fallback,
# "fallback"). The running slot is the one the boot started
# (/run/zel8d/slot). An update goes into the other slot and becomes the boot
# choice by one rename, once the slot is written and checked: a power cut at
# any moment leaves the old version or the new one to start.
#
# Archive: a gzip'd tar of regular files and directories with relative
# names. MANIFEST at its top holds "zel8d-update 1", "version V", "arch A",
# optionally "downgrade", then every other file as "<sha-256>  <path>";
# MANIFEST.sig is its Ed25519 signature. The signature is checked against
# the running version's key (update-key.pem) before anything is unpacked;
# an archive that fails a check changes nothing.
#
# Each progress line ends with "<br/>", which separates the lines on the
# front panel; the last line ends with a line feed.
set -u

archive=/home/root/zelupdate.tar.gz
slots=/mnt/slots
name='[A-Za-z0-9_+-][A-Za-z0-9._+-]*'
path="$name(/$name)*"

say() { printf '%s<br/>' "$*"; }
fail() {
    rm -rf "$work"
    printf 'Update failed: %s. Nothing was changed; it is safe to switch off the unit.\n' "$*"
    exit 1
}
# After the other slot was cleared: the running version still starts.
fail_in_slot() {
    rm -rf "$work"
    printf 'Update failed: %s. The running version stays; it is safe to switch off the unit.\n' "$*"
    exit 1
}
field() { sed -n "s/^$1 //p" "$2"; }

say "Checking the update archive"
work=$(mktemp -d) || { work=; fail "no room to check the archive"; }
[ -s "$archive" ] || fail "no archive was uploaded"
gzip -t "$archive" 2>/dev/null || fail "the archive is damaged"
tar -tzvf "$archive" >"$work/listing" 2>/dev/null && tar -tzf "$archive" >"$work/names" 2>/dev/null \
    || fail "the archive cannot be read"
# Regular files and directories only: a link could point the unpacking
# outside the slot.
! grep -qv '^[-d]' "$work/listing" || fail "the archive holds links or special files"
! grep -qE '^/|(^|/)\.\.(/|$)' "$work/names" || fail "the archive holds paths outside its folder"
! grep -qvxE "$path/?" "$work/names" || fail "the archive holds names this unit does not take"
[ -z "$(sort "$work/names" | uniq -d)" ] || fail "the archive holds a file twice"
grep -qx MANIFEST "$work/names" || fail "the archive has no MANIFEST"
grep -qx MANIFEST.sig "$work/names" || fail "the archive is not signed"

running=$(cat /run/zel8d/slot 2>/dev/null)
case $running in
    a) target=b ;;
    b) target=a ;;
    *) fail "the running slot is not known" ;;
esac
trusted=$slots/$running/update-key.pem

say "Checking the signature"
tar -xzf "$archive" -C "$work" MANIFEST MANIFEST.sig 2>/dev/null || fail "the archive cannot be read"
manifest=$work/MANIFEST
openssl pkeyutl -verify -pubin -inkey "$trusted" -rawin -in "$manifest" -sigfile "$work/MANIFEST.sig" \
    >/dev/null 2>&1 || fail "the archive is not signed with this unit's key"
if [ "$(head -n 1 "$manifest")" != "zel8d-update 1" ] || [ "$(grep -c '^version ' "$manifest")" != 1 ] \
    || [ "$(grep -c '^arch ' "$manifest")" != 1 ] \
    || grep -qvxE "zel8d-update 1|version [0-9]+(\.[0-9]+)*([+~-][A-Za-z0-9.+~-]+)?|arch [a-z0-9]+|downgrade|[0-9a-f]{64}  $path" \
        "$manifest"; then
    fail "the MANIFEST is malformed"
fi
version=$(field version "$manifest")
running_version=$(field version "$slots/$running/MANIFEST")
arch=$(field arch "$manifest")
running_arch=$(field arch "$slots/$running/MANIFEST")
[ "$arch" = "$running_arch" ] || fail "the update is for $arch, this unit runs $running_arch"
if ! grep -qx downgrade "$manifest" \
    && [ "$(printf '%s\n%s\n' "$running_version" "$version" | sort -V | tail -n 1)" != "$version" ]; then
    fail "version $version is older than the running $running_version and not marked as a downgrade"
fi

say "Verifying checksums"
grep -E '^[0-9a-f]{64}  ' "$manifest" | LC_ALL=C sort >"$work/expected"
cut -c 67- "$work/expected" | LC_ALL=C sort >"$work/listed"
grep -v '/$' "$work/names" | grep -vxE 'MANIFEST|MANIFEST\.sig' | LC_ALL=C sort >"$work/files"
extra=$(LC_ALL=C comm -13 "$work/listed" "$work/files" | head -n 1)
[ -z "$extra" ] || fail "$extra is not in the MANIFEST"
missing=$(LC_ALL=C comm -23 "$work/listed" "$work/files" | head -n 1)
[ -z "$missing" ] || fail "$missing is missing from the archive"
for required in zelapp update fwupload.sh update-key.pem; do
    grep -qx "$required" "$work/files" || fail "the update has no $required"
done
# One pass over the archive, nothing written: each file's sum as it streams by.
# shellcheck disable=SC2016
tar -xzf "$archive" --to-command='printf "%s  %s\n" "$(sha256sum | cut -d " " -f 1)" "$TAR_FILENAME"' \
    2>/dev/null | grep -vE '  MANIFEST(\.sig)?$' | LC_ALL=C sort >"$work/actual"
changed=$(LC_ALL=C comm -3 "$work/expected" "$work/actual" | head -n 1 | tr -d '\t' | cut -c 67-)
[ -z "$changed" ] || fail "$changed does not match its checksum"

say "Installing version $version into slot $target"
rm -rf "${slots:?}/$target" && mkdir "$slots/$target" || fail_in_slot "slot $target cannot be cleared"
tar -xzf "$archive" -C "$slots/$target" --no-same-owner --no-same-permissions 2>/dev/null \
    || fail_in_slot "slot $target cannot be written"

say "Checking slot $target"
cmp -s "$manifest" "$slots/$target/MANIFEST" && cmp -s "$work/MANIFEST.sig" "$slots/$target/MANIFEST.sig" \
    && (cd "$slots/$target" && sha256sum --check --strict --quiet "$work/expected" >/dev/null 2>&1) \
    || fail_in_slot "slot $target does not hold what the archive holds"
# On the flash before the switch: every file and folder of the slot.
find "$slots/$target" -exec sync {} + || fail_in_slot "slot $target cannot be written"

# The switch: the new boot choice is written beside the old and takes its
# place by rename; the boot's own writes take the same lock.
exec 9>"$slots/lock"
flock 9
printf 'slot %s\ntries 0\n' "$target" >"$slots/boot.new" && sync "$slots/boot.new" \
    && mv "$slots/boot.new" "$slots/boot" && sync "$slots" \
    || fail_in_slot "the boot choice cannot be written"
flock -u 9
rm -rf "$work"
printf 'Version %s is installed and starts with the next start of the unit; it is safe to switch off the unit now.\n' "$version"
