#!/usr/bin/env bash
# Figures for the record, never a test: what the handheld's build costs per emulated second,
# under qemu-mipsel with the mipsel build (scripts/test-mips.sh makes it, build-mips-sdl).
# A game of ours runs 10 emulated seconds (counted by the base timer's half-second interrupt,
# the LCD changing at every tick and the tone playing) and then exits through the firmware:
#   - the SDL program (`vmu GAME`, SDL's dummy video and audio drivers, so the program's own
#     drawing, sound and pacing are counted, and no X server's);
#   - the same program linked static (vmu-static, the handheld's one-file program);
#   - the core alone, in vmu-headless (the same machine with a host that draws into memory);
# both in each machine profile, in MIPS instructions per emulated second (qemu logs the blocks
# it translates and enters; scripts/qemu-count.py adds them up) and in host CPU seconds per
# emulated second under qemu without the log. A run of a game that exits at once is taken
# off, so start-up and exit are not counted.
#   scripts/mips-figures.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build-mips-sdl}")"
sysroot="$(sed -n 's/^VMU_MIPS_SYSROOT:PATH=//p' "$build/CMakeCache.txt")"
[ -n "$sysroot" ] || { echo "$build: not a mipsel build with SDL" >&2; exit 1; }
ninja -C "$build" vmu vmu-static vmu-headless vmu-asm assets >&2
seconds=10
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

game() {  # game NAME HALF_SECONDS: runs that many half seconds, then exits
    cat > "$work/$1.s" <<EOF
        .org 0
        jmpf main
        .org \$1b
        jmpf half_second
        .org \$139              ; the clock tick resumes here
        reti
        .org \$200
main:   mov #0, xbnk
        mov #\$81, ocr          ; the RC oscillator in the hardware profile, as the demo
        mov #\$f0, t1lr         ; a tone
        mov #\$40, t1cnt
        mov #0, \$30
loop:   inc \$180               ; the LCD changes at every tick
        ld \$30
        sub #$2
        bnz loop
        clr1 ext, 0
        jmpf \$1f0
half_second:
        inc \$30
        clr1 ext, 0
        jmpf \$130
EOF
    "$build/vmu-asm" -o "$work/$1.vms" "$work/$1.s"
}
game timed $((2 * seconds))
game none 0

qemu=(qemu-mipsel -L "$sysroot")
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
count() {  # MIPS instructions of the whole process
    "${qemu[@]}" -d in_asm,exec,nochain -D /dev/stderr "$@" 2>&1 >/dev/null |
        python3 scripts/qemu-count.py
}
cpu() {  # host CPU seconds (user + system) of the process under qemu
    /usr/bin/time -f "%U %S" -o "$work/time" "${qemu[@]}" "$@" >/dev/null 2>&1
    awk '{print $1 + $2}' "$work/time"
}

# A Markdown table, as README's section on the handheld shows it; "of the core" is the SDL
# program's count over the core's, in the same profile.
echo "| program | profile | MIPS instructions per emulated s | of the core |" \
     "host CPU s per emulated s |"
echo "|---|---|---|---|---|"
for profile in standard hardware; do
    flag=()
    [ "$profile" = hardware ] && flag=(--hardware)
    for who in core sdl static; do
        case "$who" in
            core) run=("$build/target/vmu-headless") name="core alone (vmu-headless)" ;;
            sdl) run=("$build/run/vmu" --no-saves) name="SDL program (vmu)" ;;
            static) run=("$build/static/vmu" --no-saves) name="SDL program, static" ;;
        esac
        n=$(count "${run[@]}" "${flag[@]}" "$work/timed.vms")
        n0=$(count "${run[@]}" "${flag[@]}" "$work/none.vms")
        c=$(cpu "${run[@]}" "${flag[@]}" "$work/timed.vms")
        c0=$(cpu "${run[@]}" "${flag[@]}" "$work/none.vms")
        per_s=$(echo "($n - $n0) / $seconds" | bc -l)
        [ "$who" = core ] && core=$per_s
        printf '| %s | %s | %.1f M | %.2f× | %.3f |\n' "$name" "$profile" \
            "$(echo "$per_s / 1000000" | bc -l)" "$(echo "$per_s / $core" | bc -l)" \
            "$(echo "($c - $c0) / $seconds" | bc -l)"
    done
done
