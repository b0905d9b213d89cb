#!/usr/bin/env bash
# Makes a mipsel sysroot from Debian's packages: the "mipsel-sysroot:" lines of
# scripts/packages.txt (SDL, SDL_image, libpng, giflib and their development files) and the
# whole closure of their dependencies, each unpacked with dpkg -x. The host's own packages stay
# untouched: apt runs on a state of its own (its lists, an empty dpkg status, mipsel only), so
# nothing has to match the versions installed here. Made once and kept; made again only when
# scripts/packages.txt changes. Prints the sysroot's path.
#   scripts/mips-sysroot.sh [DIR]     (default build-mips-sysroot)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build-mips-sysroot}")"
root="$out/root"
stamp="$root/.packages.sha256"
want="$(sha256sum scripts/packages.txt | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "$root"
    exit 0
fi

pkgs=()
while read -r line; do
    line="${line%%#*}"
    line="${line// /}"
    case "$line" in mipsel-sysroot:*) pkgs+=("${line#mipsel-sysroot:}") ;; esac
done < scripts/packages.txt
[ ${#pkgs[@]} -gt 0 ] || { echo "no mipsel-sysroot: lines in scripts/packages.txt" >&2; exit 1; }

state="$out/apt"
mkdir -p "$state/lists/partial" "$state/archives/partial" "$out/debs"
: > "$state/status"
apt=(-q -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
     -o "Dir::Cache=$state" -o "Dir::Cache::archives=$state/archives"
     -o APT::Architecture=mipsel -o "APT::Architectures::=mipsel"
     -o APT::Sandbox::User=root)
echo "mips-sysroot: reading Debian's mipsel package lists" >&2
apt-get "${apt[@]}" update >&2
# What an install of them into an empty system would bring, at the versions it would pick.
mapfile -t closure < <(apt-get "${apt[@]}" install -s --no-install-recommends "${pkgs[@]}" |
                       sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1=\2/p')
[ ${#closure[@]} -gt 0 ] || { echo "mips-sysroot: apt resolved no packages" >&2; exit 1; }
echo "mips-sysroot: ${#closure[@]} packages" >&2
(cd "$out/debs" && apt-get "${apt[@]}" download "${closure[@]}" >&2)

rm -rf "$root.new"
mkdir -p "$root.new"
for p in "${closure[@]}"; do
    name="${p%%=*}"
    ver="${p#*=}"
    deb="$(ls "$out/debs/${name}_${ver//:/%3a}_"*.deb)"
    dpkg -x "$deb" "$root.new"
done
printf '%s\n' "${closure[@]}" > "$root.new/.packages"
rm -rf "$root"
mv "$root.new" "$root"
# Development links that name /lib/... or /usr/lib/... point into the sysroot instead.
find "$root" -type l -lname '/*' | while read -r l; do
    t="$(readlink "$l")"
    case "$t" in "$root"/*) t="${t#"$root"}" ;; esac
    ln -sfnr "$root$t" "$l"
done
echo "$want" > "$stamp"
echo "$root"
