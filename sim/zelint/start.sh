# Sourced by the sandbox's init (sim/sandbox/init): /dev/zelint, the FUSE
# device; $ZEL_SANDBOX_STATE/zelint/raise raises an interrupt.
mkdir "$ZEL_SANDBOX_STATE/zelint"
"$ZEL_SIM_BIN/zel-zelint" "$ZEL_SANDBOX_STATE/zelint" &
await "the interrupt device" $! test -e "$ZEL_SANDBOX_STATE/zelint/device"
touch /dev/zelint
mount --bind "$ZEL_SANDBOX_STATE/zelint/device" /dev/zelint
