#!/usr/bin/env bash
# The loop to run while working: the plain build (build/) and its tests, in seconds. Installs
# nothing (scripts/deps.sh does, once), builds nothing else: scripts/test.sh is the whole run.
# Arguments go to ctest, e.g. scripts/check.sh -R Snapshot or scripts/check.sh -L core.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-8}
cmake -S . -B build -G Ninja >/dev/null
ninja -C build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure "$@"
