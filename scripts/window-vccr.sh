#!/usr/bin/env bash
# Figures for the record, never a test: how fast the SDL program plays a game that switches the
# display off and on every 1.5 instructions, in a real window under Xvfb. The game counts the
# base timer's interrupts (one every 50 ticks, half an emulated second) and leaves at the
# 2 x SECONDS-th; the program ends with it. Prints the ticks run against the wall clock, less
# the time the same program takes for a game that leaves at once.
#
#   scripts/window-vccr.sh [SECONDS] [PROGRAM]
# SECONDS: emulated seconds (1 to 127, default 5). PROGRAM: default build/run/vmu.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-5}
vmu=$(realpath "${2:-build/run/vmu}")
[ -x "$vmu" ] || { echo "window-vccr.sh: no program $vmu (ninja -C build)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "window-vccr.sh: Xvfb is missing" >&2; exit 2; }
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT

python3 - "$work" "$secs" <<'EOF'
import sys
d, secs = sys.argv[1], int(sys.argv[2])
def game(name, code, size=2048):
    img = bytearray(size)
    for at, b in code:
        img[at:at + len(b)] = bytes(b)
    open(f"{d}/{name}.vms", "wb").write(img)
leave = [0x23, 0x0D, 0x00, 0x21, 0x01, 0xF0]  # MOV #0,EXT; JMPF $1F0: the firmware's exit
common = [(0, [0x21, 0x02, 0x00])] + [(8 * i + 3, [0xB0]) for i in range(10)] + [
    (0x1B, [0x21, 0x03, 0x00]),         # base timer: JMPF $300
    (0x300, [0x52, 0x30, 0x06] + leave),  # DBNZ $30,$309 then leave
    (0x309, [0xB0]),                    # RETI
]
game("vccr", common + [(0x200, [0x22, 0x30, 2 * secs,  # MOV #2*SECONDS,$30
                                0x23, 0x27, 0x00, 0x23, 0x27, 0x80, 0x01, 0xF8])])
game("leave", common + [(0x200, leave)])
EOF

Xvfb -displayfd 3 -screen 0 800x600x16 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window-vccr.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

TIMEFORMAT='%R %U %S'
clock() {  # clock GAME: wall, user and system seconds from start to exit
    { time (cd "$work" && "$vmu" --no-saves "$work/$1.vms" >/dev/null 2>&1); } 2>&1 ||
        { echo "window-vccr.sh: $vmu failed on $1" >&2; exit 1; }
}
read -r w0 u0 s0 <<<"$(clock leave)"
read -r w1 u1 s1 <<<"$(clock vccr)"
ticks=$((100 * secs))
run=$(echo "$w1 - $w0" | bc -l)
cpu=$(echo "$u1 + $s1 - $u0 - $s0" | bc -l)
printf 'window, VCCR toggling: %d ticks (%d emulated s) in %.2f s wall (%.2f s startup left out): %.3f x real time, CPU %.0f%% of the wall time\n' \
    "$ticks" "$secs" "$run" "$w0" "$(echo "$secs / $run" | bc -l)" "$(echo "100 * $cpu / $run" | bc -l)"
