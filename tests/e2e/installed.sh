#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts every file in place, and the installed program,
# started from another folder, finds its pictures there and lists the installed demo: the e2e
# "demomenu" and "direct" scenarios on it.
set -euo pipefail
build="$1"; shift
prefix="$(mktemp -d /tmp/vmu-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/vmu bin/vmu-headless bin/vmu-asm bin/vmu-card share/vmu/background.png share/vmu/font.png \
         share/vmu/arrow.png share/vmu/tarmo-splash.png share/vmu/vmu-dingoo.bmp \
         share/vmu/vmu-icon.bmp share/applications/vmu.desktop \
         share/icons/hicolor/64x64/apps/vmu.png share/man/man6/vmu.6 share/vmu/roms/snake.vms \
         share/mime/packages/vmu.xml share/doc/vmu/README.md share/doc/vmu/saves.md \
         share/doc/vmu/LICENSE; do
    [ -s "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
for n in 16 32 48 128 256; do
    [ -s "$prefix/share/icons/hicolor/${n}x$n/apps/vmu.png" ] || { echo "no ${n}px icon"; exit 1; }
done
grep -q "^MimeType=.*application/x-vmu-card;" "$prefix/share/applications/vmu.desktop" ||
    { echo "the desktop entry names no MIME types"; exit 1; }
# The man page names only documents that are installed.
for d in $(grep -o '[a-z-]*\.md' "$prefix/share/man/man6/vmu.6" | sort -u); do
    [ -s "$prefix/share/doc/vmu/$d" ] || { echo "the man page names $d, not installed"; exit 1; }
done
"$prefix/bin/vmu" --version | grep -q "^vmu " || { echo "the installed vmu has no --version"; exit 1; }
"$@" --vmu "$prefix/bin/vmu" demomenu
exec "$@" --vmu "$prefix/bin/vmu" direct
