# The simulated unit's boot loader: which slot starts (sourced by boot and
# start-slot, inside the sandbox).
#
# /mnt/slots (zel-sandbox --slots DIR) holds the two slots a and b, each one
# whole version as its MANIFEST describes it (unit/fwupload.sh), and
# the boot choice `boot`: "slot X", "tries N" (starts of X that have
# not come up yet) and "fallback" once the boot has left a slot for the
# other. The installation script and the boot write it only whole, by
# rename, under the lock `lock`.

slots=/mnt/slots

# The boot choice into choice_slot, choice_tries, choice_fallback (0 or 1).
read_choice() {
  choice_slot=$(sed -n 's/^slot \([ab]\)$/\1/p' "$slots/boot" 2>/dev/null)
  choice_tries=$(sed -n 's/^tries \([0-9]\{1,9\}\)$/\1/p' "$slots/boot" 2>/dev/null)
  choice_tries=${choice_tries:-0}
  choice_fallback=0
  if grep -qx fallback "$slots/boot" 2>/dev/null; then choice_fallback=1; fi
}

# write_choice SLOT TRIES FALLBACK: the new boot choice, whole or not at all.
write_choice() {
  { printf 'slot %s\ntries %s\n' "$1" "$2"; [ "$3" -eq 0 ] || echo fallback; } >"$slots/boot.new" &&
    sync "$slots/boot.new" && mv "$slots/boot.new" "$slots/boot" && sync "$slots"
}

# Held around every read and write of the boot choice; never across a start.
lock_choice() {
  exec 9>"$slots/lock" && flock 9
}
unlock_choice() {
  flock -u 9
  exec 9>&-
}

other_slot() {
  if [ "$1" = a ]; then echo b; else echo a; fi
}

# Whether slot SLOT holds one whole version: its MANIFEST signed with the key
# that came with it, and every member the MANIFEST describes, no more and no
# fewer, of its type, mode and sum (names passed as ./NAME, never as options).
slot_verifies() {
  local dir=$slots/$1 described present
  [ -f "$dir/MANIFEST" ] && [ -f "$dir/MANIFEST.sig" ] && [ -f "$dir/update-key.pem" ] || return 1
  openssl pkeyutl -verify -pubin -inkey "$dir/update-key.pem" -rawin -in "$dir/MANIFEST" \
    -sigfile "$dir/MANIFEST.sig" >/dev/null 2>&1 || return 1
  [ "$(head -n 1 "$dir/MANIFEST")" = "zel8d-update 2" ] || return 1
  described=$({ printf 'f 0644 MANIFEST\nf 0644 MANIFEST.sig\n'
    awk '$1 == "dir" { print "d", $2, $3 } $1 == "file" { print "f", $2, $4 }' "$dir/MANIFEST"; } | LC_ALL=C sort -k 3)
  present=$(cd "$dir" && find . -mindepth 1 -printf '%y %#m %P\n' | LC_ALL=C sort -k 3)
  [ "$described" = "$present" ] || return 1
  awk '$1 == "file" { print $3 "  ./" $4 }' "$dir/MANIFEST" | (cd "$dir" && sha256sum --check --strict --quiet >/dev/null 2>&1)
}

version_of() {
  sed -n 's/^version //p' "$slots/$1/MANIFEST"
}

# Sets `slot` and `fallback`: the boot choice, unless its zelapp failed to
# come up three starts in a row or it does not hold a whole version; then
# the other slot, if that one does, once. Fails when neither can start.
choose_slot() {
  local other
  read_choice
  slot=$choice_slot
  fallback=$choice_fallback
  if [ -z "$slot" ]; then
    echo "zel-boot: $slots/boot names no slot" >&2
    return 1
  fi
  other=$(other_slot "$slot")
  if [ "$choice_tries" -ge 3 ] && [ "$fallback" -eq 0 ] && slot_verifies "$other"; then
    echo "zel-boot: slot $slot did not come up in $choice_tries starts; starting slot $other ($(version_of "$other")) instead" >&2
    slot=$other
    fallback=1
    write_choice "$slot" 0 1 || return 1
  fi
  if ! slot_verifies "$slot"; then
    if [ "$fallback" -eq 1 ] || ! slot_verifies "$other"; then
      echo "zel-boot: no slot holds a whole version" >&2
      return 1
    fi
    echo "zel-boot: slot $slot does not hold a whole version; starting slot $other ($(version_of "$other")) instead" >&2
    slot=$other
    fallback=1
    write_choice "$slot" 0 1 || return 1
  fi
}

# Counts a start of the chosen slot; `came_up` clears the count. Both leave
# a boot choice alone that an installation has changed meanwhile.
count_start() {
  read_choice
  [ "$choice_slot" != "$slot" ] || write_choice "$slot" $((choice_tries + 1)) "$choice_fallback"
}
came_up() {
  read_choice
  [ "$choice_slot" != "$slot" ] || write_choice "$slot" 0 "$choice_fallback"
}

# Puts the slot's page, installation script and mark in place, as the
# unit's root file system holds them. A unit started from the fallback says
# so through its host name (the `global` answer's fallbackmode).
put_in_place() {
  mkdir -p /run/zel8d /usr/local/var/www
  echo "$slot" >/run/zel8d/slot
  cp -R "$slots/$slot/www/." /usr/local/var/www/
  install -m 0755 "$slots/$slot/fwupload.sh" /usr/local/var/www/fwupload.sh
  if [ "$fallback" -eq 1 ]; then
    echo ZEL_zynq_fallback >/etc/hostname
  fi
  echo "zel-boot: starting slot $slot, version $(version_of "$slot")" >&2
}
