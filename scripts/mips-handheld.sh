#!/usr/bin/env bash
# Makes the folder to copy to the handheld from a mipsel build with SDL (scripts/test-mips.sh
# makes one, build-mips-sdl): the program, its pictures, the demo in roms/, every library it
# needs down to the C library and its loader (lib/, listed in lib/LIBRARIES), ALSA's
# configuration and the start script vmu.sh. Debian's static libraries cannot make one static
# binary (docs/handheld.md says why), so the program brings its libraries. Prints the folder.
#   scripts/mips-handheld.sh [BUILD]     (default build-mips-sdl; the folder is BUILD/handheld/vmu)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build-mips-sdl}")"
sysroot="$(sed -n 's/^VMU_MIPS_SYSROOT:PATH=//p' "$build/CMakeCache.txt")"
[ -n "$sysroot" ] && [ -d "$sysroot" ] || { echo "$build: not a mipsel build with SDL" >&2; exit 1; }
ninja -C "$build" vmu assets demo >&2
triple=mipsel-linux-gnu
out="$build/handheld/vmu"
rm -rf "$out"
mkdir -p "$out/lib" "$out/roms" "$out/share"
"$triple-strip" -o "$out/vmu" "$build/run/vmu"
for f in vmu-dingoo.bmp background.png arrow.png tarmo-splash.png font.png vmu-icon.bmp; do
    cp "$build/run/$f" "$out/"
done
cp "$build/run/roms/snake.vms" "$out/roms/"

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

cat > "$out/vmu.sh" <<'EOF'
#!/bin/sh
# Starts the emulator with the libraries beside it (Debian 12's, with their own C library and
# loader), whatever the handheld has. Saves, states, pictures and the config file stay in this
# folder.
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here" || exit 1
[ -e /usr/share/alsa/alsa.conf ] || {
    export ALSA_CONFIG_DIR="$here/share/alsa"
    export ALSA_CONFIG_PATH="$here/share/alsa/alsa.conf"
}
: "${SDL_NOMOUSE:=1}" "${XDG_CONFIG_HOME:=$here/config}" "${XDG_DATA_HOME:=$here/data}"
export SDL_NOMOUSE XDG_CONFIG_HOME XDG_DATA_HOME
exec "$here/lib/ld.so.1" --library-path "$here/lib" "$here/vmu" "$@"
EOF
chmod +x "$out/vmu.sh"
tar -C "$out/.." -czf "$build/handheld/vmu-handheld.tar.gz" vmu
echo "$out"
