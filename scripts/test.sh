#!/usr/bin/env bash
# Checks the tree's formatting, builds everything twice (plain, and with ASan+UBSan) and runs
# every test in both builds, then cross-builds for MIPS (the SDL-free parts, and the whole SDL
# program against Debian's mipsel libraries) and runs their tests under emulation, runs the
# front end's sound tests under ThreadSanitizer and each fuzz target for 20 s, then builds the
# web page and runs its tests in a real browser (once: they test the page, not the sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
echo "=== formatting (.clang-format) ==="
status=0
scripts/format.sh --check || status=1
scripts/deps.sh retroarch ||
    echo "RetroArch could not be installed: the libretro core's end-to-end test is skipped"
jobs="$(nproc)"
for cfg in "build OFF" "build-asan ON"; do
    set -- $cfg
    echo "=== $1 (sanitizers $2) ==="
    cmake -S . -B "$1" -G Ninja -DVMU_SANITIZE="$2" >/dev/null
    ninja -C "$1"
    ctest --test-dir "$1" --output-on-failure -j "$jobs" || status=1
done
echo "=== build-mips (32-bit little-endian MIPS under qemu) ==="
scripts/test-mips.sh || status=1
echo "=== build-tsan (ThreadSanitizer: the audio thread and the main loop, on the disk driver) ==="
cmake -S . -B build-tsan -G Ninja -DVMU_TSAN=ON >/dev/null
{ ninja -C build-tsan frontend_audio &&
    TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan -R '^frontend\.Audio\.' \
        --output-on-failure --no-tests=error; } || status=1
echo "=== build-fuzz (each fuzz target for 20 s, two a core at once) ==="
scripts/fuzz.sh 20 || status=1
echo "=== build-web (the page under emscripten, in headless Chromium) ==="
if scripts/deps.sh web; then
    { scripts/web.sh && ctest --test-dir build-web --output-on-failure --no-tests=error -j "$jobs"; } || status=1
else
    echo "SKIPPED: the web page and its browser tests; emscripten, chromium, chromium-driver or"
    echo "         python3-selenium could not be installed"
fi
ln -sf build/compile_commands.json compile_commands.json
exit $status
