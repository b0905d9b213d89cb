#!/usr/bin/env bash
# A soak (not part of the tests): the demo game in both profiles and a random-instruction image,
# each for 10^9 emulated cycles on the headless runner's host with random keys, saving the state
# every 10^7 cycles and running each stretch twice (straight on, and again from the state taken
# back), which must end in the same bytes; resident memory at the end must be within 1 MiB of
# what it was after the first second. Prints each run's figures; exit 1 if any check fails.
#   scripts/soak.sh [CYCLES] [EVERY]
set -euo pipefail
cd "$(dirname "$0")/.."
cycles="${1:-1000000000}"
every="${2:-10000000}"
cmake -S . -B build -G Ninja >/dev/null
ninja -C build vmu-soak demo
game=build/run/roms/snake.vms
args=(--cycles "$cycles" --every "$every")
status=0
build/vmu-soak "$game" "${args[@]}" >build/soak-demo.txt 2>&1 &
a=$!
build/vmu-soak "$game" --hardware "${args[@]}" >build/soak-demo-hw.txt 2>&1 &
b=$!
build/vmu-soak --random 1 "${args[@]}" >build/soak-random.txt 2>&1 &
c=$!
for p in $a $b $c; do wait $p || status=1; done
cat build/soak-demo.txt build/soak-demo-hw.txt build/soak-random.txt
exit $status
