#!/usr/bin/env bash
# Builds the emulator and starts it in its run directory, where the demo game waits in roms/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build
cd build/run
if [ ! -x ./vmu ]; then
    echo "The emulator program is not built yet."
    exit 1
fi
exec ./vmu
