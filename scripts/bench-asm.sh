#!/usr/bin/env bash
# Whole-process time of vmu-asm on generated sources that used to be slow: a forward chain of
# N equates (e1 = e2, ..., eN = 1) and a file that includes itself. Prints one line per case.
#   scripts/bench-asm.sh [path/to/vmu-asm]   (default build/vmu-asm)
set -euo pipefail
cd "$(dirname "$0")/.."
asm="${1:-build/vmu-asm}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for n in 1000 4000 16000; do
    {
        echo ".byte e1"
        for ((i = 1; i < n; i++)); do echo "e$i = e$((i + 1))"; done
        echo "e$n = 1"
    } >"$tmp/chain$n.s"
    start=$(date +%s%N)
    "$asm" -o "$tmp/out.vms" "$tmp/chain$n.s"
    end=$(date +%s%N)
    printf 'equate chain N=%-6d %8d ms\n' "$n" $(((end - start) / 1000000))
done
printf '.include "self.s"\n.include "self.s"\n.include "self.s"\n' >"$tmp/self.s"
start=$(date +%s%N)
"$asm" -o "$tmp/out.vms" "$tmp/self.s" 2>/dev/null && echo "self include: assembled?" || true
end=$(date +%s%N)
printf 'self include x3        %8d ms\n' $(((end - start) / 1000000))
