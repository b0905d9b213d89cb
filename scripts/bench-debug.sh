#!/usr/bin/env bash
# What vmu-debug costs. First with no breakpoint or watchpoint set: vmu-bench's mixed loop run
# as the debugger's continue runs it, against the same loop self-paced without it, in one run
# of the benchmark (best time of each over the repetitions, and their ratio). Then what the
# stepping commands cost a step: the real vmu-debug on the demo, `step N` (one run) and
# `next N` (one run an instruction, a call run whole), the best time over the repetitions less
# that of a script that only loads the game, in host nanoseconds an instruction.
#   scripts/bench-debug.sh [path/to/vmu-bench] [repetitions] [steps]
#   (default build/tools/bench/vmu-bench 10 2000000; vmu-debug and the demo from the same build)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/tools/bench/vmu-bench}"
reps="${2:-10}"
steps="${3:-2000000}"
build="$(dirname "$(dirname "$(dirname "$bench")")")"
"$bench" --benchmark_filter='^MixedLoop(SelfPaced|Debugger)$' --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /^"MixedLoop(SelfPaced|Debugger)"$/ {
        n = $1; gsub(/"/, "", n); t = $3 + 0
        if (!(n in best) || t < best[n]) best[n] = t
    }
    END {
        printf "MixedLoopSelfPaced  %.3f ms\nMixedLoopDebugger   %.3f ms\n", best["MixedLoopSelfPaced"], best["MixedLoopDebugger"]
        printf "debugger / without  %.3f\n", best["MixedLoopDebugger"] / best["MixedLoopSelfPaced"]
    }'

debug="$build/vmu-debug"
game="$build/run/roms/snake.vms"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# Best wall time in nanoseconds of the debugger running a script of one command.
best_ns() {
    printf '%s\n' "$1" >"$tmp/cmds"
    local best=0 t0 t1
    for _ in $(seq "$reps"); do
        t0=$(date +%s%N)
        "$debug" --clock "2025-03-07 14:05:09" --script "$tmp/cmds" "$game" >/dev/null
        t1=$(date +%s%N)
        if ((best == 0 || t1 - t0 < best)); then best=$((t1 - t0)); fi
    done
    echo "$best"
}
base=$(best_ns "counters")
for cmd in step next; do
    t=$(best_ns "$cmd $steps")
    awk -v c="$cmd" -v n="$steps" -v t="$t" -v b="$base" \
        'BEGIN { printf "%-4s %d          %.1f ns a step\n", c, n, (t - b) / n }'
done
