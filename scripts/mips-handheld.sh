#!/usr/bin/env bash
# Makes the folders to copy to the handheld from a mipsel build with SDL (scripts/test-mips.sh
# makes one, build-mips-sdl), each also packed as a .tar.gz beside it:
#   BUILD/handheld/vmu/         the program with every library it needs down to the C library
#                               and its loader (lib/, listed in lib/LIBRARIES), ALSA's
#                               configuration, the pictures, the demo in roms/, vmu.sh;
#   BUILD/handheld/vmu-static/  the one-file program (vmu-static: SDL, SDL_image and the C
#                               library linked in, without SDL's ALSA and PulseAudio drivers),
#                               the pictures, the demo and vmu.sh.
# docs/handheld.md tells which to take. Prints the two folders, one a line.
#   scripts/mips-handheld.sh [BUILD]     (default build-mips-sdl)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build-mips-sdl}")"
sysroot="$(sed -n 's/^VMU_MIPS_SYSROOT:PATH=//p' "$build/CMakeCache.txt")"
[ -n "$sysroot" ] && [ -d "$sysroot" ] || { echo "$build: not a mipsel build with SDL" >&2; exit 1; }
ninja -C "$build" vmu vmu-static assets demo >&2
triple=mipsel-linux-gnu

folder() {  # folder DIR PROGRAM: the program, its pictures and the demo
    rm -rf "$1"
    mkdir -p "$1/roms"
    "$triple-strip" -o "$1/vmu" "$2"
    for f in vmu-dingoo.bmp background.png arrow.png tarmo-splash.png font.png vmu-icon.bmp; do
        cp "$build/run/$f" "$1/"
    done
    cp "$build/run/roms/snake.vms" "$1/roms/"
}
start_script() {  # start_script DIR [WHAT VMU.SH DOES FIRST] [HOW IT STARTS THE PROGRAM]
    {
        echo '#!/bin/sh'
        echo '# Starts the emulator from its folder. Saves, states, pictures and the config file'
        echo '# stay in this folder.'
        echo 'here="$(cd "$(dirname "$0")" && pwd)"'
        echo 'cd "$here" || exit 1'
        printf '%s' "$2"
        echo ': "${SDL_NOMOUSE:=1}" "${XDG_CONFIG_HOME:=$here/config}"'
        echo ': "${XDG_DATA_HOME:=$here/data}"'
        echo 'export SDL_NOMOUSE XDG_CONFIG_HOME XDG_DATA_HOME'
        echo "$3"
    } > "$1/vmu.sh"
    chmod +x "$1/vmu.sh"
}

out="$build/handheld/vmu"
folder "$out" "$build/run/vmu"
mkdir -p "$out/lib" "$out/share"

# The libraries the program needs, and theirs, as the loader would find them in the sysroot.
dirs=("$sysroot/lib/$triple" "$sysroot/usr/lib/$triple" "$sysroot/usr/lib/$triple/pulseaudio")
needed() { "$triple-readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
todo=($(needed "$out/vmu"))
declare -A have=()
while [ ${#todo[@]} -gt 0 ]; do
    lib="${todo[0]}"
    todo=("${todo[@]:1}")
    [ -n "${have[$lib]:-}" ] && continue
    found=""
    for d in "${dirs[@]}"; do
        [ -e "$d/$lib" ] && { found="$d/$lib"; break; }
    done
    [ -n "$found" ] || { echo "mips-handheld: $lib not in the sysroot" >&2; exit 1; }
    have[$lib]=1
    cp -L "$found" "$out/lib/$lib"
    todo+=($(needed "$out/lib/$lib"))
done
# The loader the program names (/lib/ld.so.1) is among them; vmu.sh starts it by its path here.
[ -e "$out/lib/ld.so.1" ] || cp -L "$sysroot/lib/ld.so.1" "$out/lib/ld.so.1"
(cd "$out/lib" && ls | grep -v '^LIBRARIES$' | sort > LIBRARIES)
cp -r "$sysroot/usr/share/alsa" "$out/share/alsa"

start_script "$out" '# Debian 12 libraries beside it, with their own C library and loader, whatever
# the handheld has.
[ -e /usr/share/alsa/alsa.conf ] || {
    export ALSA_CONFIG_DIR="$here/share/alsa"
    export ALSA_CONFIG_PATH="$here/share/alsa/alsa.conf"
}
' 'exec "$here/lib/ld.so.1" --library-path "$here/lib" "$here/vmu" "$@"'
tar -C "$out/.." -czf "$build/handheld/vmu-handheld.tar.gz" vmu

static="$build/handheld/vmu-static"
folder "$static" "$build/static/vmu"
if "$triple-readelf" -d -l "$static/vmu" | grep -E 'INTERP|NEEDED' >&2; then
    echo "mips-handheld: $build/static/vmu is not static" >&2
    exit 1
fi
start_script "$static" '' 'exec "$here/vmu" "$@"'
tar -C "$static/.." -czf "$build/handheld/vmu-handheld-static.tar.gz" vmu-static
echo "$out"
echo "$static"
