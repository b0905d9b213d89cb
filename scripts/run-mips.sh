#!/usr/bin/env bash
# Runs the mipsel SDL program, the handheld's build, under qemu on this machine, in a window
# like ./scripts/run.sh: it makes the sysroot (scripts/mips-sysroot.sh) and the build
# (build-mips-sdl) when they are missing, then starts the program in its run directory with
# ARGS (the options of README's "Running the program").
#   scripts/run-mips.sh [ARGS]
# With --handheld it starts a folder made for the handheld (scripts/mips-handheld.sh) instead,
# with only the libraries in that folder (none for the static program's) and no sysroot, as
# the handheld would; --static is --handheld with the static program's folder:
#   scripts/run-mips.sh --handheld [DIR] [ARGS]     (default DIR build-mips-sdl/handheld/vmu)
#   scripts/run-mips.sh --static [ARGS]             (build-mips-sdl/handheld/vmu-static)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=build-mips-sdl
qemu="$(command -v qemu-mipsel)"
if [ "${1:-}" = --handheld ] || [ "${1:-}" = --static ]; then
    dir="$build/handheld/vmu"
    [ "$1" = --static ] && dir="$build/handheld/vmu-static"
    shift
    if [ $# -gt 0 ] && [ -d "$1" ]; then dir="$1"; shift; fi
    [ -x "$dir/vmu" ] || scripts/mips-handheld.sh "$build" >/dev/null
    dir="$(realpath "$dir")"
    cd "$dir"
    [ -e "$dir/lib/ld.so.1" ] || exec env -u QEMU_LD_PREFIX "$qemu" "$dir/vmu" "$@"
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
