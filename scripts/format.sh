#!/usr/bin/env bash
# Formats the tree's C++ with its .clang-format, in place. With --check it changes nothing,
# lists the files that are not clean and fails when there is one.
#   scripts/format.sh [--check] [FILE...]   (default: every .cpp and .h git knows of)
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi
command -v clang-format >/dev/null || { echo "format.sh: clang-format is missing" >&2; exit 2; }
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if [ $check -eq 0 ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
bad=0
for f in "${files[@]}"; do
    if ! clang-format "$f" | cmp -s - "$f"; then
        echo "$f"
        bad=$((bad + 1))
    fi
done
if [ $bad -gt 0 ]; then
    echo "format.sh: $bad file(s) not formatted by .clang-format; scripts/format.sh formats them" >&2
    exit 1
fi
