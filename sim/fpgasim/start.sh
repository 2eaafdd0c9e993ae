# Sourced by the sandbox's init (sim/sandbox/init): the FPGA simulator, paused
# with --no-interrupts, with the options the sandbox was given through
# --fpgasim (a recording to process). It prints its counters as it ends: the sandbox ends it
# and waits.
fpgasim_options=(--raise "$ZEL_SANDBOX_STATE/zelint/raise" --stats "$ZEL_SANDBOX_STATE/fpgasim.stats")
[ "$no_interrupts" -eq 0 ] || fpgasim_options+=(--paused)
fpgasim_options+=("${fpgasim_arguments[@]}")
"$ZEL_SIM_BIN/zel-fpgasim" "${fpgasim_options[@]}" &
echo $! >"$ZEL_SANDBOX_STATE/fpgasim.pid"
end_at_exit $!
await "the FPGA simulator" $! test -e "$ZEL_SANDBOX_STATE/fpgasim.stats"
