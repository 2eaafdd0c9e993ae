#!/usr/bin/env bash
# The unit's installation script, run as the update service runs it, on a
# unit whose slot a runs version 1.5.10: every archive it must refuse is
# refused with its reason and leaves both slots and the boot choice byte for
# byte as they were; a good one goes into slot b and becomes the boot
# choice; a downgrade goes in only when marked; a slot that does not verify
# is not started. Inside the sandbox (its /mnt/slots is its own):
#
#   zel-sandbox -- fwupload_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Stand-ins for the programs: the script checks files, not what they run.
mkdir -p "$work/build/zelfpgactrl" "$work/build/update"
printf '#!/bin/sh\necho zelapp\n' >"$work/build/zelfpgactrl/zelapp"
printf '#!/bin/sh\necho update\n' >"$work/build/update/update"
chmod +x "$work/build/zelfpgactrl/zelapp" "$work/build/update/update"
openssl genpkey -algorithm ed25519 -out "$work/key.pem"
openssl genpkey -algorithm ed25519 -out "$work/other.pem"

# package NAME VERSION [script/package options]: the archive's path.
package() {
  "$src/script/package" --arch native --build-dir "$work/build" --no-build --key "$work/key.pem" \
    --version "$2" --output "$work/$1.tar.gz" "${@:3}" 2>/dev/null
}
# spoil NAME COMMAND: NAME's archive unpacked, COMMAND run in it, packed again
# as NAME-spoilt (with --resign, its MANIFEST signed again with the right key,
# so that only COMMAND's change is to be found).
spoil() {
  local name=$1 resign=0 dir=$work/$1-spoilt out
  shift
  if [ "$1" = --resign ]; then resign=1; shift; fi
  rm -rf "$dir" && mkdir "$dir"
  tar -xzf "$work/$name.tar.gz" -C "$dir"
  (cd "$dir" && eval "$1")
  [ $resign -eq 0 ] || openssl pkeyutl -sign -rawin -inkey "$work/key.pem" -in "$dir/MANIFEST" -out "$dir/MANIFEST.sig"
  out=$(mktemp --suffix=.tar.gz "$work/spoilt-XXXXXX")
  # MANIFEST and its signature first, as script/package packs them.
  # shellcheck disable=SC2086
  (cd "$dir" && { ls -d MANIFEST MANIFEST.sig 2>/dev/null
    find . -mindepth 1 -maxdepth 1 ! -name MANIFEST ! -name MANIFEST.sig -printf '%P\n' | LC_ALL=C sort; } |
    tar -czf "$out" ${2:-} --verbatim-files-from -T -)
  echo "$out"
}
install_update() {
  cp "$1" /home/root/zelupdate.tar.gz
  /usr/local/var/www/fwupload.sh
}
snapshot() {
  (cd /mnt/slots && find . ! -name lock -printf '%p %y %m %s\n' | LC_ALL=C sort &&
    find . -type f ! -name lock -exec sha256sum {} + | LC_ALL=C sort)
}

mkdir -p /mnt/slots
"$src/unit/boot/install-factory" "$(package factory 1.5.10)" /mnt/slots
"$src/unit/boot/start-slot" true 2>/dev/null
good=$(package good 1.5.11)
other_key=$("$src/script/package" --arch native --build-dir "$work/build" --no-build --key "$work/other.pem" \
  --version 1.5.11 --output "$work/other-key.tar.gz" 2>/dev/null)
older=$(package older 1.5.9)
printf '\037\213 not really gzip' >"$work/damaged.tar.gz"

# archive|reason
refusals=(
  "$(spoil good 'rm MANIFEST.sig')|the archive is not signed"
  "$other_key|the archive is not signed with this unit's key"
  "$(spoil good 'echo changed >>zelapp')|zelapp does not match its checksum"
  "$(spoil good 'sed -i "s/ [0-9a-f]\{4\}/ 0000/" MANIFEST')|the archive is not signed with this unit's key"
  "$(spoil good --resign 'ln -s /etc www/etc')|the archive holds links or special files"
  "$(spoil good --resign 'echo evil >evil' "--transform=s|^evil|../evil|")|the archive holds paths outside its folder"
  "$(spoil good --resign 'echo x >www/extra')|www/extra is not in the MANIFEST"
  "$(spoil good --resign 'rm www/style.css')|www/style.css is missing from the archive"
  "$(spoil good --resign 'sed -i "s/^arch .*/arch armhf/" MANIFEST')|the update is for armhf, this unit runs $(dpkg --print-architecture)"
  "$older|version 1.5.9 is older than the running 1.5.10 and not marked as a downgrade"
  "$work/damaged.tar.gz|the archive is damaged"
  # What the signature does not cover, added to a genuine archive: a folder
  # over a signed file, a long name, a flood of folders (20 000 took 84 MiB
  # before; 1200 are past the limit).
  "$(spoil good 'mkdir zelapp.d' '--transform=s|^zelapp\.d|zelapp|')|the archive holds zelapp twice"
  "$(spoil good "mkdir -p $(printf '%0100d/%0100d/%098d' 0 0 0)")|the archive holds a name longer than 100 characters"
  "$(spoil good 'mkdir flood && (cd flood && seq 1200 | xargs mkdir)')|the archive holds more than 1000 members"
  # Signed, but not for this unit: a name a later command would take for an
  # option, and the MANIFEST of the earlier format (sums only).
  "$(spoil good --resign 'echo x >./- && echo "file 0644 $(sha256sum <./- | cut -c 1-64) -" >>MANIFEST')|the MANIFEST is malformed"
  "$(spoil good --resign 'sed -i "1s/ 2$/ 1/" MANIFEST')|the MANIFEST is malformed"
)
before=$(snapshot)
for refusal in "${refusals[@]}"; do
  archive=${refusal%%|*} reason=${refusal#*|}
  status=$(install_update "$archive" || true)
  expected="Update failed: $reason. Nothing was changed; it is safe to switch off the unit."
  [ "${status##*<br/>}" = "$expected" ] || fail "$reason: the status ends with: ${status##*<br/>}"
  [ "$(snapshot)" = "$before" ] || fail "$reason: the slots or the boot choice changed"
done

# An unsigned upload of 1 MB whose MANIFEST unpacks to 1 GiB is refused from
# the first 128 KiB it unpacks to: with 256 KiB of scratch space (a tmpfs of
# that size) and the memory of its largest process measured.
python3 -c 'import sys, tarfile; m = tarfile.TarInfo("MANIFEST"); m.size = 1 << 30; sys.stdout.buffer.write(m.tobuf())' |
  gzip >"$work/bomb.tar.gz"
head -c 1M /dev/zero | gzip -9 >"$work/zeros.gz"
python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read() * 1024)' "$work/zeros.gz" >>"$work/bomb.tar.gz"
mkdir "$work/scratch"
mount -t tmpfs -o size=256k scratch "$work/scratch"
cp "$work/bomb.tar.gz" /home/root/zelupdate.tar.gz
largest_kib=$(TMPDIR=$work/scratch python3 -c '
import resource, subprocess, sys
with open(sys.argv[1], "w") as out:
    subprocess.run(["/usr/local/var/www/fwupload.sh"], stdout=out)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$work/bomb.status")
umount "$work/scratch"
status=$(cat "$work/bomb.status")
[ "${status##*<br/>}" = "Update failed: the MANIFEST is larger than 64 KiB. Nothing was changed; it is safe to switch off the unit." ] ||
  fail "the 1 GiB MANIFEST: $status"
[ "$largest_kib" -lt 65536 ] || fail "the 1 GiB MANIFEST: a process of the check held $largest_kib KiB"
[ "$(snapshot)" = "$before" ] || fail "the 1 GiB MANIFEST: the slots or the boot choice changed"
echo "fwupload: the $(stat -c %s "$work/bomb.tar.gz")-byte archive with a 1 GiB MANIFEST was refused in 256 KiB of scratch space, its largest process holding $largest_kib KiB"

# A good archive, packed again with the update service at mode 0644, goes
# into slot b with the modes its MANIFEST gives, and the boot chooses it
# from now on.
good=$(spoil good 'chmod 0644 update')
status=$(install_update "$good")
[ "${status##*<br/>}" = "Version 1.5.11 is installed and starts with the next start of the unit; it is safe to switch off the unit now." ] ||
  fail "the good archive: $status"
[ "$(cat /mnt/slots/boot)" = $'slot b\ntries 0' ] || fail "the boot choice after the install: $(cat /mnt/slots/boot)"
[ "$(snapshot | grep ' \./a')" = "$(echo "$before" | grep ' \./a')" ] || fail "the install changed the running slot a"
[ "$(cd /mnt/slots/b && sha256sum zelapp www/version)" = "$(tar -xzf "$good" -O zelapp | sha256sum | sed 's/-$/zelapp/'; tar -xzf "$good" -O www/version | sha256sum | sed 's|-$|www/version|')" ] ||
  fail "slot b does not hold the good archive's files"
[ "$(stat -c %a /mnt/slots/b/update /mnt/slots/b/www/index.html /mnt/slots/b/www)" = $'755\n644\n755' ] ||
  fail "slot b's modes are not the MANIFEST's: $(stat -c '%a %n' /mnt/slots/b/update /mnt/slots/b/www/index.html /mnt/slots/b/www)"

# The next start runs slot b; an older version goes in once marked.
"$src/unit/boot/start-slot" true 2>/dev/null
[ "$(cat /run/zel8d/slot)" = b ] || fail "the start after the install runs slot $(cat /run/zel8d/slot)"
[ "$(cat /usr/local/var/www/version)" = 1.5.11 ] || fail "the page of slot b is not in place"
status=$(install_update "$older" || true)
[[ $status == *"not marked as a downgrade"* ]] || fail "an older version after the update: $status"
status=$(install_update "$(package marked 1.5.9 --downgrade)")
[[ $status == *"Version 1.5.9 is installed"* ]] || fail "a marked downgrade: $status"
[ "$(cat /mnt/slots/boot)" = $'slot a\ntries 0' ] || fail "the boot choice after the downgrade: $(cat /mnt/slots/boot)"

# A chosen slot that does not verify is not started: the other one is, and
# the unit says it runs its fallback.
echo damaged >>/mnt/slots/a/www/index.html
start=$("$src/unit/boot/start-slot" cat /run/zel8d/slot /etc/hostname 2>&1)
[[ $start == *"slot a does not hold a whole version; starting slot b"* ]] || fail "a damaged slot: $start"
[ "$(cat /run/zel8d/slot)" = b ] && [ "$(cat /etc/hostname)" = ZEL_zynq_fallback ] ||
  fail "a damaged slot: started $(cat /run/zel8d/slot), host name $(cat /etc/hostname)"
[ "$(cat /mnt/slots/boot)" = $'slot b\ntries 0\nfallback' ] || fail "the boot choice after the fallback: $(cat /mnt/slots/boot)"

# A version whose page answers but whose update service does not start is
# not counted as come up: after three such starts the slot before it runs.
# Stand-ins: a zelapp whose page answers 10 requests (401, as without the
# login), then ends; an update service that ends at once.
mkdir -p "$work/broken/zelfpgactrl" "$work/broken/update"
cat >"$work/broken/zelfpgactrl/zelapp" <<'EOF'
#!/bin/sh
for _ in $(seq 10); do
  socat TCP-LISTEN:80,reuseaddr SYSTEM:'printf "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"'
done
EOF
printf '#!/bin/sh\nexit 1\n' >"$work/broken/update/update"
chmod +x "$work/broken/zelfpgactrl/zelapp" "$work/broken/update/update"
"$src/script/package" --arch native --build-dir "$work/broken" --no-build --key "$work/key.pem" --version 1.5.12 \
  --output "$work/broken.tar.gz" 2>/dev/null >/dev/null
status=$(install_update "$work/broken.tar.gz")
[[ $status == *"Version 1.5.12 is installed"* ]] || fail "the version without an update service: $status"
for start in 1 2 3; do
  out=$("$src/unit/boot/boot" 2>&1) || true
  [[ $out == *"slot a did not come up, its page and update service answering (start $start in a row"* ]] ||
    fail "start $start of the version without an update service: $out"
done
start=$("$src/unit/boot/start-slot" true 2>&1)
[[ $start == *"slot a did not come up in 3 starts; starting slot b (1.5.11) instead"* ]] ||
  fail "the start after three without an update service: $start"

[ $failures -eq 0 ] || exit 1
echo "fwupload: ${#refusals[@]} refusals, an install, a marked downgrade, a damaged slot and a version without its update service as expected"
