# Sourced by the sandbox's init (sim/sandbox/init): /dev/ttyPS1, a pty whose
# master is relayed to a socket.
"$ZEL_SIM_BIN/zel-pty" "$ZEL_SANDBOX_STATE/ttyPS1.sock" "$ZEL_SANDBOX_STATE/ttyPS1.name" &
await "the front-panel pty" $! test -s "$ZEL_SANDBOX_STATE/ttyPS1.name"
touch /dev/ttyPS1
mount --bind "$(cat "$ZEL_SANDBOX_STATE/ttyPS1.name")" /dev/ttyPS1
