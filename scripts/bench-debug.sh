#!/usr/bin/env bash
# What vmu-debug costs with no breakpoint or watchpoint set: vmu-bench's mixed loop run as the
# debugger's continue runs it, against the same loop self-paced without it, in one run of the
# benchmark. Prints the best time of each over the repetitions and their ratio.
#   scripts/bench-debug.sh [path/to/vmu-bench] [repetitions]   (default build/tools/bench/vmu-bench 10)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/tools/bench/vmu-bench}"
reps="${2:-10}"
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
