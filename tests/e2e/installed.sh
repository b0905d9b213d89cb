#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts every file in place, and the installed program,
# started from another folder, finds its pictures there: the e2e "direct" scenario on it.
set -euo pipefail
build="$1"; shift
prefix="$(mktemp -d /tmp/vmu-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/vmu bin/vmu-headless bin/vmu-asm bin/vmu-card share/vmu/background.png share/vmu/font.png \
         share/vmu/arrow.png share/vmu/tarmo-splash.png share/vmu/vmu-dingoo.bmp \
         share/vmu/vmu-icon.bmp share/applications/vmu.desktop \
         share/icons/hicolor/64x64/apps/vmu.png share/man/man6/vmu.6; do
    [ -s "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
"$prefix/bin/vmu" --version | grep -q "^vmu " || { echo "the installed vmu has no --version"; exit 1; }
exec "$@" --vmu "$prefix/bin/vmu" direct
