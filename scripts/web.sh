#!/usr/bin/env bash
# Builds the page into build-web/site/: the demo game with the native assembler (in build/),
# then the core and the web host with emscripten (installed through apt when missing).
# Serve it with:  python3 -m http.server -d build-web/site 8000
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/deps.sh web
cmake -S . -B build -G Ninja >/dev/null
ninja -C build demo vmu-asm
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVMU_DEMO_ROM="$PWD/build/run/roms/snake.vms" -DVMU_ASM="$PWD/build/vmu-asm" >/dev/null
ninja -C build-web
echo "The page is in build-web/site/; serve it with: python3 -m http.server -d build-web/site 8000"
