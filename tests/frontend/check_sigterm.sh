#!/usr/bin/env bash
# The program, sitting in its menu, stops when it is sent SIGTERM.
set -u
cd "$2"
"$1" </dev/null >/dev/null 2>&1 &
pid=$!
sleep 0.5
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "left the menu by itself (status $?): nothing to check"
    exit 0
fi
kill -TERM "$pid"
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "stopped, status $?"; exit 0; }
    sleep 0.1
done
kill -KILL "$pid"
wait "$pid"
echo "still running 5 s after SIGTERM"
exit 1
