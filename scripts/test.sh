#!/usr/bin/env bash
# Builds everything twice (plain, and with ASan+UBSan) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs="$(nproc)"
status=0
for cfg in "build OFF" "build-asan ON"; do
    set -- $cfg
    echo "=== $1 (sanitizers $2) ==="
    cmake -S . -B "$1" -G Ninja -DVMU_SANITIZE="$2" >/dev/null
    ninja -C "$1"
    ctest --test-dir "$1" --output-on-failure -j "$jobs" || status=1
done
ln -sf build/compile_commands.json compile_commands.json
exit $status
