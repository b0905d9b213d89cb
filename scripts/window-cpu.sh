#!/usr/bin/env bash
# Figures for the record, never a test: what the SDL program's window costs per emulated
# second, in host instructions (callgrind, so the figure does not depend on the machine's
# load). A game counts up LCD rows 0 and 1 as fast as it runs, so every tick draws and shows
# the LCD, and leaves at its 5th emulated second; the program runs on SDL's dummy video driver
# (the wrapper enlarges onto its display as onto a window's) and ends with the game. The same
# run with a game that leaves at once is taken off.
#
#   scripts/window-cpu.sh [PROGRAM]      PROGRAM: default build/run/vmu
set -euo pipefail
cd "$(dirname "$0")/.."
vmu=$(realpath "${1:-build/run/vmu}")
asm=$(dirname "$(dirname "$vmu")")/vmu-asm
[ -x "$vmu" ] || { echo "window-cpu.sh: no program $vmu (ninja -C build)" >&2; exit 2; }
[ -x "$asm" ] || { echo "window-cpu.sh: no assembler $asm" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "window-cpu.sh: valgrind is missing" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
secs=5

game() {  # game NAME HALVES LOOP: leaves at the HALVES-th base-timer interrupt
    cat >"$work/$1.s" <<GAME
        .org 0
        jmpf main
        .org \$1b
        jmpf half
        .org \$200
main:   mov #$2, \$30
        mov #0, xbnk
$3
half:   dbnz \$30, back
        mov #0, ext
        jmpf \$1f0
back:   reti
GAME
    "$asm" -o "$work/$1.vms" "$work/$1.s"
}
game draw $((2 * secs)) "loop:   inc \$180
        inc \$186
        br loop"
game leave 1 "        mov #0, ext
        jmpf \$1f0"

refs() {  # refs GAME ARGS...: host instructions of a whole run
    local g=$1
    shift
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy valgrind --tool=callgrind \
        --callgrind-out-file="$work/cg.out" "$vmu" --no-saves "$@" "$work/$g.vms" \
        >/dev/null 2>"$work/cg.err") || { echo "window-cpu.sh: $vmu failed" >&2; exit 1; }
    sed -n 's/.*Collected : *//p' "$work/cg.err"
}

printf '%-34s %s\n' "window (dummy video driver)" "host instructions per emulated second"
for how in "--scale 1" "--scale 3" "--scale 3 --dots" "--scale 3 --lcd smooth" \
    "--scale 3 --lcd smooth --dots" "--scale 1 --view lcd --dots"; do
    # shellcheck disable=SC2086
    a=$(refs draw $how)
    # shellcheck disable=SC2086
    b=$(refs leave $how)
    printf '%-34s %.2fM\n' "$how" "$(echo "($a - $b) / $secs / 1000000" | bc -l)"
done
