# Waiting, shared by the sandbox's runner, its init and the stand-ins' start
# scripts (sourced, not run).

# Runs TEST [ARG...] every 20 ms until it succeeds, for at most 10 s; stops
# early, failing, once process PID has ended (an empty PID is never waited
# on). The limit is a safety net: a loaded machine needs no finer tuning.
wait_until() {
  local pid=$1
  shift
  for _ in $(seq 500); do
    if "$@"; then return 0; fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    sleep 0.02
  done
  return 1
}

# Waits for background job PID to end and sets status to its exit status. A
# trapped signal interrupts wait, so wait until the job is gone, then ask for
# the status the shell kept.
wait_for() {
  while kill -0 "$1" 2>/dev/null; do
    wait "$1" 2>/dev/null || true
  done
  status=0
  wait "$1" 2>/dev/null || status=$?
}
