# Sourced by the sandbox's init (sim/sandbox/init): the unit's flash partition
# (/dev/mtdblock4, JFFS2) at /mnt/fs. With --flash DIR it is that host
# directory, so presets stored in one run are there in the next; without, the
# sandbox's tmpfs, fresh each time. The unit mounts the partition with
# "mount -t jffs2 /dev/mtdblock4 /mnt/fs", which on a PC could make the host
# kernel load its JFFS2 module: $dir/mount, bound over the mount program,
# answers that one command and hands every other mount to the real program.
[ -z "$flash_dir" ] || mount --bind "$flash_dir" /mnt/fs
mount_program=$(command -v mount)
mkdir -p "$ZEL_SANDBOX_STATE/flash"
touch "$ZEL_SANDBOX_STATE/flash/mount"
mount --bind "$mount_program" "$ZEL_SANDBOX_STATE/flash/mount"
mount --bind "$dir/mount" "$mount_program"
