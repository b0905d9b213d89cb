#!/usr/bin/env bash
# Runs the program where no video device can be opened: status 1 and a message on stderr.
set -uo pipefail
err="$(mktemp)"
trap 'rm -f "$err"' EXIT
"$1" </dev/null >/dev/null 2>"$err"
status=$?
cat "$err"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
grep -q "video" "$err" || { echo "no message on stderr"; exit 1; }
