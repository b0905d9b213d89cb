#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing (as root or via sudo):
# the lines without a group, or with an argument GROUP, the lines "GROUP: package".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
group="${1:-}"
missing=()
while read -r pkg; do
    pkg="${pkg%%#*}"
    pkg="${pkg// /}"
    [ -z "$pkg" ] && continue
    tag=""
    case "$pkg" in *:*) tag="${pkg%%:*}"; pkg="${pkg#*:}" ;; esac
    [ "$tag" = "$group" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
