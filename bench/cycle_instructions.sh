#!/usr/bin/env bash
# Instructions of one full 8-channel processing cycle (the processor's
# register exchange and eight learners) and of one learner update, on x86
# (callgrind) beside the unit's ARM instruction set (qemu-arm's execution
# trace: -d in_asm,exec,nochain, the same count as -singlestep -d exec).
#
#   bench/cycle_instructions.sh [BUILD [ARMHF_BUILD [FROM TO]]]
#
# BUILD and ARMHF_BUILD (default build, build-armhf) must hold learnCycle_bench
# and learn_bench. Every figure is the difference between runs of TO and FROM
# cycles (default 4 and 12) divided by TO - FROM, so start-up cancels; both
# architectures run the same cycles. The full cycle maps the register space and
# runs in the plain sandbox. The trace is CPU-heavy (start-up alone is
# about 4 million blocks, some 20 s of a free core per run): keep TO - FROM
# small.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
armhf_build=${2:-build-armhf}
from=${3:-4}
to=${4:-12}

# Instructions of one run of COMMAND... on x86.
x86() {
  nice -n 10 valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null \
    | awk '/Collected :/ { print $NF }'
}

# Instructions of one run of COMMAND... on ARM. qemu logs each translation
# block once as it translates it (in_asm: one line per instruction) and each
# execution of a block (exec; nochain sends every execution through the
# logger); the sum over the executions of each block's length is exactly what
# -singlestep would count one by one, at a fraction of the cost. The log goes
# to a file: a pipe would take one write per line.
arm() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/arm-trace.XXXXXX")
  nice -n 10 qemu-arm-static -L / -d in_asm,exec,nochain -D "$log" "$@" >/dev/null
  awk -v by_function="${ARM_PROFILE:-0}" '
       /^IN:/ { block = 1; start = ""; n = 0; next }
       block && /^0x[0-9a-f]+:/ { if (start == "") start = substr($1, 3, length($1) - 3); n++; next }
       block && /^$/ { length_of[start] = n; block = 0; next }
       /^Trace/ {
         split($4, field, "/")
         total += length_of[field[2]]
         # The program'"'"'s own functions are named; the shared libraries'"'"' are not.
         if (by_function) per[NF > 4 ? $NF : "(shared-libraries)"] += length_of[field[2]]
       }
       END {
         if (!by_function) { print total; exit }
         for (f in per) print f, per[f]
       }' "$log"
  rm -f "$log"
}
# The sandbox's bash calls them.
export -f x86 arm

# ARCH DIR CYCLES: the instructions of one run.
full_cycles() {
  sim/sandbox/zel-sandbox -- bash -c "$1 $2/bench/learn/learnCycle_bench --cycles $3"
}
updates() {
  "$1" "$2/bench/learn/learn_bench" --cycles "$3" update
}

# Per cycle: the count of TO cycles minus that of FROM cycles, over TO - FROM.
per_cycle() {
  local a b
  a=$("$@" "$from")
  b=$("$@" "$to")
  echo $(( (b - a) / (to - from) ))
}

# With ARM_PROFILE=N: the N functions with the most ARM instructions per
# full cycle instead (C++ names as the linker spells them).
if [ "${ARM_PROFILE:-0}" -gt 0 ]; then
  export ARM_PROFILE
  join <(full_cycles arm "$armhf_build" "$from" | sort) <(full_cycles arm "$armhf_build" "$to" | sort) \
    | awk -v cycles=$((to - from)) '{ printf "%10d %s\n", ($3 - $2) / cycles, $1 }' \
    | sort -rn | head -n "$ARM_PROFILE"
  exit 0
fi

x86_cycle=$(per_cycle full_cycles x86 "$build")
arm_cycle=$(per_cycle full_cycles arm "$armhf_build")
x86_update=$(per_cycle updates x86 "$build")
arm_update=$(per_cycle updates arm "$armhf_build")

printf '%-42s %10s %10s\n' "instructions (cycles $from to $to)" x86 ARM
printf '%-42s %10d %10d\n' "8-channel cycle (processor + 8 learners)" "$x86_cycle" "$arm_cycle"
printf '%-42s %10d %10d\n' "one learner update" "$x86_update" "$arm_update"
