#!/usr/bin/env bash
# Cross-builds for 32-bit little-endian MIPS (the handheld's CPU class) and runs the tests under
# qemu-mipsel, which stops on any unaligned access. Casts that raise alignment are errors here
# too.
#   1. DIR (build-mips): the parts without SDL or libpng (core, assembler, disassembler, demo,
#      libretro core) against the toolchain's own tree, and all their tests.
#   2. DIR-sdl: everything, the SDL program included, against Debian's mipsel SDL, SDL_image,
#      libpng and giflib (scripts/mips-sysroot.sh makes that tree once, in DIR-sysroot): the
#      tests of the front end, the menu and the end-to-end window tests (Xvfb, xdotool) with
#      the mipsel programs under qemu, and two of them with the static program (vmu-static).
#   3. The 3000-tick headless state of the mipsel vmu-headless against the x86-64 one, in both
#      machine profiles: the same bytes.
#   4. The handheld's folders (scripts/mips-handheld.sh): the program with only its own
#      libraries, and the static program (vmu-static), with no library at all.
#   scripts/test-mips.sh [DIR]     (VMU_JOBS=N: N jobs at once instead of one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir="${1:-build-mips}"
jobs="${VMU_JOBS:-$(nproc)}"
toolchain="$PWD/cmake/mipsel-linux-gnu.cmake"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DVMU_CORE_ONLY=ON -DCMAKE_CXX_FLAGS=-Wcast-align=strict >/dev/null
ninja -C "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"

echo "=== $dir-sdl (the SDL program against Debian's mipsel libraries) ==="
sysroot="$(scripts/mips-sysroot.sh "$dir-sysroot")"
sdl="$dir-sdl"
# Without debug information, which only slows the build here.
cmake -S . -B "$sdl" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DVMU_MIPS_SYSROOT="$sysroot" -DCMAKE_CXX_FLAGS=-Wcast-align=strict >/dev/null
# The programs and the tests the first build has not: the front end's, the menu's, the windows'.
ninja -C "$sdl" -j "$jobs" assets/all demo/all frontend/all selector/all tools/all \
      static/all tests/frontend/all tests/selector/all
# A window test waits at most 30 s for each step, three times that here; under qemu on a
# loaded machine one can still miss it, so a failed test gets one more try (a fault that stays
# fails both). The saves scenario runs alone after the others: among them under qemu it misses
# its waits.
export VMU_E2E_WAIT_SCALE=3
ctest --test-dir "$sdl" --output-on-failure -j "$jobs" -L '^(frontend|selector|e2e)$' \
      -E '^e2e_saves$' --repeat until-pass:2
ctest --test-dir "$sdl" --output-on-failure -R '^e2e_saves$' --repeat until-pass:2

echo "=== the mipsel vmu-headless against the x86-64 one: 3000 ticks, both profiles ==="
if [ ! -x build/vmu-headless ]; then
    cmake -S . -B build -G Ninja >/dev/null
    ninja -C build -j "$jobs" vmu-headless
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The demo, started, steered and paused, so the state holds a game in play.
printf '%s\n' "100 a down" "104 a up" "400 up down" "404 up up" "700 left down" "704 left up" \
    "1200 down down" "1204 down up" "2000 b down" "2004 b up" > "$work/keys.txt"
for profile in standard hardware; do
    flag=()
    [ "$profile" = hardware ] && flag=(--hardware)
    for arch in x86-64:build mipsel:"$sdl"; do
        name="${arch%%:*}"
        # Status 3: the tick limit reached, as asked.
        st=0
        "${arch#*:}/vmu-headless" "${flag[@]}" --ticks 3000 --clock "2025-03-07 14:05:09" \
            --input "$work/keys.txt" --save-state "$work/$profile.$name.state" \
            --wav "$work/$profile.$name.wav" "$sdl/run/roms/snake.vms" >/dev/null || st=$?
        [ "$st" -eq 3 ] || { echo "$name vmu-headless: status $st"; exit 1; }
    done
    for out in state wav; do
        cmp "$work/$profile.x86-64.$out" "$work/$profile.mipsel.$out"
    done
    echo "$profile: the same state ($(stat -c %s "$work/$profile.mipsel.state") bytes) and tone"
done

echo "=== the handheld's folders: with only their own libraries, and the static program ==="
{ read -r handheld; read -r static; } < <(scripts/mips-handheld.sh "$sdl")
# No sysroot: every library comes from the folder, every symbol bound at the start.
export LD_BIND_NOW=1
for how in dynamic static; do
    if [ "$how" = dynamic ]; then
        dir="$handheld"
        start=(qemu-mipsel "$dir/lib/ld.so.1" --library-path "$dir/lib" "$dir/vmu")
    else
        dir="$static"
        start=(env -u QEMU_LD_PREFIX qemu-mipsel "$dir/vmu")
    fi
    "${start[@]}" --version
    # The demo plays on the dummy drivers until it is stopped.
    status=0
    (cd "$dir" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s TERM 5 "${start[@]}" \
        --no-saves roms/snake.vms >"$work/handheld.out" 2>&1) || status=$?
    if [ "$status" -ne 124 ] || ! grep -q "reseteada cpu" "$work/handheld.out"; then
        cat "$work/handheld.out"
        echo "the handheld's folder $dir did not play the demo (status $status)"
        exit 1
    fi
done
echo "$handheld: $(wc -l < "$handheld/lib/LIBRARIES") libraries; the demo played until stopped"
echo "$static: one file of $(stat -c %s "$static/vmu") bytes; the demo played until stopped"
