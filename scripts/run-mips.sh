#!/usr/bin/env bash
# Runs the mipsel SDL program, the handheld's build, under qemu on this machine, in a window
# like ./scripts/run.sh: it makes the sysroot (scripts/mips-sysroot.sh) and the build
# (build-mips-sdl) when they are missing, then starts the program in its run directory with
# ARGS (the options of README's "Running the program").
#   scripts/run-mips.sh [ARGS]
# With --handheld it starts the folder made for the handheld (scripts/mips-handheld.sh) instead,
# with only the libraries in that folder and no sysroot, as the handheld would:
#   scripts/run-mips.sh --handheld [DIR] [ARGS]     (default DIR build-mips-sdl/handheld/vmu)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=build-mips-sdl
qemu="$(command -v qemu-mipsel)"
if [ "${1:-}" = --handheld ]; then
    shift
    dir="$build/handheld/vmu"
    if [ $# -gt 0 ] && [ -d "$1" ]; then dir="$1"; shift; fi
    [ -x "$dir/vmu" ] || dir="$(scripts/mips-handheld.sh "$build")"
    dir="$(realpath "$dir")"
    cd "$dir"
    exec "$qemu" "$dir/lib/ld.so.1" --library-path "$dir/lib" "$dir/vmu" "$@"
fi
sysroot="$(scripts/mips-sysroot.sh build-mips-sysroot)"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mipsel-linux-gnu.cmake" \
          -DVMU_MIPS_SYSROOT="$sysroot" -DCMAKE_CXX_FLAGS=-Wcast-align=strict >/dev/null
fi
ninja -C "$build" vmu assets demo
cd "$build/run"
exec "$qemu" -L "$sysroot" ./vmu "$@"
