#!/bin/sh
# The unit's installation script, started by the update service with its
# output appended to the status file. It travels in every update archive
# (script/package) and is installed with the version it came with.
#
# The unit has two slots, /mnt/slots/a and /mnt/slots/b, each holding one
# whole version as its MANIFEST describes it, and a boot choice,
# /mnt/slots/boot, naming the slot to start ("slot a", "tries N" and, after
# a fallback, "fallback"). The running slot is the one the boot started
# (/run/zel8d/slot). An update goes into the other slot and becomes the boot
# choice by one rename, once the slot is written and checked: a power cut at
# any moment leaves the old version or the new one to start.
#
# Archive: a gzip'd tar whose first two members are MANIFEST and its Ed25519
# signature MANIFEST.sig. MANIFEST ("zel8d-update 2", "version V", "arch A",
# optionally "downgrade") describes every other member: "dir MODE PATH" and
# "file MODE SHA-256 PATH". The slot is made of exactly that: a member the
# MANIFEST does not describe refuses the archive, and modes come from the
# MANIFEST, never from the tar headers. Everything is checked from the
# archive before the other slot is touched, and every pass over it is
# bounded in bytes, memory and time, signed or not: an archive that fails a
# check changes nothing.
#
# Each progress line ends with "<br/>", which separates the lines on the
# front panel; the last line ends with a line feed.
set -u

archive=/home/root/zelupdate.tar.gz
slots=/mnt/slots
# A name starts with a letter, digit, "_" or "+": never "-" (which a later
# command would take for an option) nor "." (no "..", no hidden files).
name='[A-Za-z0-9_+][A-Za-z0-9._+-]*'
path="$name(/$name)*"

# The bounds. The update service takes one message of at most 64 MiB.
max_archive=$((64 * 1024 * 1024))
# MANIFEST and MANIFEST.sig are read from the first 128 KiB the archive
# unpacks to, before anything else.
max_manifest=$((64 * 1024))
head_bytes=$((128 * 1024))
# What a slot may hold, checked from the listing before anything is written.
max_members=1000
max_path=100
max_total=$((256 * 1024 * 1024))
# The tar stream of a slot's worth: contents and a header of up to three
# blocks (long names) for each member, plus the end.
max_stream=$((max_total + max_members * 3 * 512 + 20480))
pass_seconds=600
# No pass needs more memory than this (KiB of address space; dash, busybox
# and bash all take -v).
# shellcheck disable=SC3045
ulimit -v 262144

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

# The archive's tar stream: cut at $max_stream bytes and after $pass_seconds;
# gzip's exit status goes to $work/gzip (0 only for the whole, sound stream).
unpacked() {
    { timeout "$pass_seconds" gzip -dc "$archive" 2>/dev/null; echo $? >"$work/gzip"; } | head -c "$max_stream"
}
# Why the last pass's stream was not whole, if it was not.
stream_fault() {
    case $(cat "$work/gzip") in
        0) ;;
        124) echo "the archive takes too long to unpack" ;;
        *) echo "the archive is damaged" ;;
    esac
}
# Members as "TYPE PATH" (f or d) from `tar -tv` on standard input, the
# limits and the name rule checked on the way; stops at the first fault,
# which is the one line printed.
members() {
    LC_ALL=C awk -v max_members="$max_members" -v max_path="$max_path" -v max_total="$max_total" \
        -v path="^$path\$" '
        function refuse(reason) { print "fault " reason; exit }
        $0 == "end of listing" { print; exit }
        {
            if (++count > max_members) refuse("the archive holds more than " max_members " members")
            type = substr($1, 1, 1)
            if (type != "-" && type != "d") refuse("the archive holds links or special files")
            member = $6
            if (type == "d") sub(/\/$/, "", member)
            if (member ~ /^\// || member ~ /(^|\/)\.\.(\/|$)/) refuse("the archive holds paths outside its folder")
            if (NF != 6 || member !~ path) refuse("the archive holds names this unit does not take")
            if (length(member) > max_path) refuse("the archive holds a name longer than " max_path " characters")
            total += $3
            if (total > max_total) refuse("the archive unpacks to more than " max_total / 1048576 " MiB")
            if (seen[member]++) refuse("the archive holds " member " twice")
            print (type == "d" ? "d " : "f ") member
        }'
}

say "Checking the update archive"
work=$(mktemp -d) || { work=; fail "no room to check the archive"; }
[ -s "$archive" ] || fail "no archive was uploaded"
[ "$(stat -c %s "$archive")" -le "$max_archive" ] || fail "the archive is larger than 64 MiB"

# MANIFEST and its signature first, from a small fixed part of the archive:
# nothing else is unpacked before the signature is checked.
say "Checking the signature"
{ gzip -dc "$archive" 2>/dev/null | head -c "$head_bytes"; } >"$work/head.tar"
[ -s "$work/head.tar" ] || fail "the archive is damaged"
tar -tvf "$work/head.tar" --numeric-owner --full-time 2>/dev/null | head -n 2 >"$work/head.list"
first=$(sed -n 1p "$work/head.list" | awk '{ print substr($1, 1, 1), $3, $6, NF }')
second=$(sed -n 2p "$work/head.list" | awk '{ print substr($1, 1, 1), $3, $6, NF }')
case $first in
    "- "*" MANIFEST 6") ;;
    *) fail "the archive does not begin with its MANIFEST" ;;
esac
[ "$(echo "$first" | cut -d ' ' -f 2)" -le "$max_manifest" ] || fail "the MANIFEST is larger than 64 KiB"
case $second in
    "- 64 MANIFEST.sig 6") ;;
    *) fail "the archive is not signed" ;;
esac
mkdir "$work/signed"
tar -xf "$work/head.tar" -C "$work/signed" --occurrence=1 MANIFEST MANIFEST.sig 2>/dev/null
manifest=$work/signed/MANIFEST
signature=$work/signed/MANIFEST.sig
[ -f "$manifest" ] && [ -f "$signature" ] || fail "the archive is damaged"
running=$(cat /run/zel8d/slot 2>/dev/null)
case $running in
    a) target=b ;;
    b) target=a ;;
    *) fail "the running slot is not known" ;;
esac
trusted=$slots/$running/update-key.pem

openssl pkeyutl -verify -pubin -inkey "$trusted" -rawin -in "$manifest" -sigfile "$signature" \
    >/dev/null 2>&1 || fail "the archive is not signed with this unit's key"

if [ "$(head -n 1 "$manifest")" != "zel8d-update 2" ] || [ "$(grep -c '^version ' "$manifest")" != 1 ] \
    || [ "$(grep -c '^arch ' "$manifest")" != 1 ] \
    || grep -qvxE "zel8d-update 2|version [0-9]+(\.[0-9]+)*([+~-][A-Za-z0-9.+~-]+)?|arch [a-z0-9]+|downgrade|dir 0755 $path|file 0(644|755) [0-9a-f]{64} $path" \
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
# The slot as the MANIFEST describes it: "TYPE MODE PATH" and the sums,
# each path once, each in a folder the MANIFEST names, the four the unit
# needs present and the programs executable.
LC_ALL=C awk '$1 == "dir" { print "d", $2, $3 } $1 == "file" { print "f", $2, $4 }' "$manifest" \
    | LC_ALL=C sort -k 3 >"$work/described"
LC_ALL=C awk '$1 == "file" { print $3 "  ./" $4 }' "$manifest" >"$work/sums"
[ -z "$(cut -d ' ' -f 3 "$work/described" | uniq -d)" ] || fail "the MANIFEST is malformed"
orphan=$(LC_ALL=C awk '$1 == "d" { dirs[$3] = 1 } { parent = $3; if (sub(/\/[^\/]*$/, "", parent) && !dirs[parent]) { print $3; exit } }' \
    "$work/described")
[ -z "$orphan" ] || fail "the MANIFEST is malformed"
for required in 'f 0755 zelapp' 'f 0755 update' 'f 0755 fwupload.sh' 'f 0644 update-key.pem'; do
    grep -qx "$required" "$work/described" || fail "the update has no ${required##* } as the unit needs it"
done

# Every member against the MANIFEST, from the listing, nothing written.
say "Checking the archive's members"
{ unpacked | tar -tvf - --numeric-owner --full-time 2>/dev/null && echo "end of listing"; } | members >"$work/listing"
fault=$(sed -n 's/^fault //p' "$work/listing")
[ -z "$fault" ] || fail "$fault"
fault=$(stream_fault)
[ -z "$fault" ] || fail "$fault"
grep -qx 'end of listing' "$work/listing" || fail "the archive cannot be read"
sed '1,2d; $d' "$work/listing" | LC_ALL=C sort -k 2 >"$work/members"
[ "$(sed -n 1,2p "$work/listing")" = "$(printf 'f MANIFEST\nf MANIFEST.sig')" ] \
    || fail "the archive does not begin with its MANIFEST"
cut -d ' ' -f 1,3 "$work/described" | LC_ALL=C sort -k 2 >"$work/expected"
extra=$(LC_ALL=C join -v 1 -1 2 -2 2 -o 1.2 "$work/members" "$work/expected" | head -n 1)
[ -z "$extra" ] || fail "$extra is not in the MANIFEST"
missing=$(LC_ALL=C join -v 2 -1 2 -2 2 -o 2.2 "$work/members" "$work/expected" | head -n 1)
[ -z "$missing" ] || fail "$missing is missing from the archive"
other=$(LC_ALL=C join -1 2 -2 2 -o 1.2,1.1,2.1 "$work/members" "$work/expected" | awk '$2 != $3 { print $1; exit }')
[ -z "$other" ] || fail "$other is not of the type the MANIFEST gives"

# One more pass, nothing written: each file's sum as it streams by.
say "Verifying checksums"
# shellcheck disable=SC2016
unpacked | tar -xf - --to-command='printf "%s  ./%s\n" "$(sha256sum | cut -d " " -f 1)" "$TAR_FILENAME"' \
    2>/dev/null | grep -vE '  \./MANIFEST(\.sig)?$' | LC_ALL=C sort >"$work/actual"
fault=$(stream_fault)
[ -z "$fault" ] || fail "$fault"
LC_ALL=C sort "$work/sums" >"$work/expected-sums"
changed=$(LC_ALL=C comm -3 "$work/expected-sums" "$work/actual" | head -n 1 | tr -d '\t' | cut -c 69-)
[ -z "$changed" ] || fail "$changed does not match its checksum"

# The slot, written from the checked archive: files and folders only as
# private as umask 077 makes them until each gets the MANIFEST's mode.
say "Installing version $version into slot $target"
rm -rf "${slots:?}/$target" && mkdir -m 0755 "$slots/$target" || fail_in_slot "slot $target cannot be cleared"
(umask 077 && unpacked | tar -xf - -C "$slots/$target" --no-same-owner --no-same-permissions 2>/dev/null) \
    || fail_in_slot "slot $target cannot be written"
[ -z "$(stream_fault)" ] || fail_in_slot "slot $target cannot be written"
for mode in 0644 0755; do
    (cd "$slots/$target" && awk -v mode=$mode '$2 == mode { print "./" $3 }' "$work/described" | xargs -r chmod "$mode" --) \
        || fail_in_slot "slot $target cannot be written"
done
chmod 0644 "$slots/$target/MANIFEST" "$slots/$target/MANIFEST.sig" || fail_in_slot "slot $target cannot be written"

say "Checking slot $target"
{ printf 'f 0644 MANIFEST\nf 0644 MANIFEST.sig\n'; cat "$work/described"; } | LC_ALL=C sort -k 3 >"$work/tree"
cmp -s "$manifest" "$slots/$target/MANIFEST" && cmp -s "$signature" "$slots/$target/MANIFEST.sig" \
    && [ "$(cd "$slots/$target" && find . -mindepth 1 -printf '%y %#m %P\n' | LC_ALL=C sort -k 3)" = "$(cat "$work/tree")" ] \
    && (cd "$slots/$target" && sha256sum --check --strict --quiet "$work/sums" >/dev/null 2>&1) \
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
