#!/usr/bin/env bash
# Cross-builds the core, the assembler, the disassembler, the demo image, the libretro core and
# their tests for 32-bit little-endian MIPS (the handheld's CPU class) and runs the tests under
# qemu-mipsel, which stops on any unaligned access. Casts that raise alignment are errors here
# too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir="${1:-build-mips}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mipsel-linux-gnu.cmake" \
      -DVMU_CORE_ONLY=ON -DCMAKE_CXX_FLAGS=-Wcast-align=strict >/dev/null
ninja -C "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
