#!/usr/bin/env bash
# Figures for the record, never a test. Prints, for this tree and for a base commit built beside
# it in the same run (the core and the bench programs, by hand, with the flags of the default
# build):
#   - vmu-bench's figures;
#   - host instructions per emulated instruction, counted by callgrind (or perf stat where the
#     machine has the counters), of the demo played by a key script, of NOPs, of NOPs with both
#     timers running, of a game toggling VCCR every 1.5 instructions (vmu-count --retained: the
#     LCD drawn as the real hosts draw it, where the tree can), of the demo with the smooth LCD
#     against the sharp one (this tree only), and host instructions per
#     emulated cycle of a halted game in the hardware profile (woken by the base timer every
#     0.5 s as the firmware leaves it, and every 62.5 ms or 15.6 ms by its interrupt 1);
#   - host instructions per emulated instruction of the demo and of our bench games for the
#     hardware profile (tools/bench/games: a renderer, a paddle game, a frame-sync demo; RC
#     clock, both timers, base-timer interrupts, HALT, LCD writes) in both profiles, drawn
#     retained as the real hosts draw;
#   - the same for 32-bit little-endian MIPS under qemu-mipsel, of the demo, the first halted
#     game and the hardware-profile game cases: qemu logs each block it translates and each block it enters (-d in_asm,exec,nochain),
#     and scripts/qemu-count.py adds up the instructions of the blocks entered;
#   - each figure's ratio new / base;
#   - the VCCR game's real-time factor in vmu-count and in this tree's vmu-headless (wall time).
# Startup is taken out by counting a run of 0 ticks too and subtracting it.
#
#   scripts/bench.sh [BASE]
# BASE: a commit (default: the one before the core's speed work). TICKS: the demo run's length
# (default 100000); CASE_TICKS the other cases' (2000); VCCR_TICKS the VCCR game's (50: drawn every
# dot, each toggle walks the whole LCD); MIPS_TICKS the demo's under qemu (1000); HW_TICKS the
# hardware-profile game cases' (1000, on the RC clock 1333 cycles a tick), MIPS_HW_TICKS theirs
# under qemu (300).
# scripts/window-vccr.sh gives the same game's figure in the SDL program's window.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
first=$(git log --format=%H --grep="^Core near the interpreter's limit" | tail -1)
base=${1:-${first:+$first~1}}
[ -n "$base" ] || { echo "bench.sh: name a base commit" >&2; exit 2; }
ticks=${TICKS:-100000}
case_ticks=${CASE_TICKS:-2000}
vccr_ticks=${VCCR_TICKS:-50}
mips_ticks=${MIPS_TICKS:-1000}
hw_ticks=${HW_TICKS:-1000}
mips_hw_ticks=${MIPS_HW_TICKS:-300}
work=$root/build-bench
rm -rf "$work"
mkdir -p "$work/base" "$work/games"

# The base's core and bench programs; vmu-count from this tree (it uses only the run call).
git archive "$base" core tools/bench | tar -x -C "$work/base"
flags=(-O2 -g -DNDEBUG -std=c++17)
build() {  # build TREE OUT COMPILER [extra...]
    local tree=$1 out=$2 cxx=$3
    shift 3
    "$cxx" "${flags[@]}" "$@" -I "$tree/core" tools/bench/vmu_count.cpp "$tree"/core/*.cpp -o "$out"
}
build "$root" "$work/count-new" g++
build "$work/base" "$work/count-base" g++
have_mips=0
if command -v mipsel-linux-gnu-g++ >/dev/null && command -v qemu-mipsel >/dev/null; then
    have_mips=1
    build "$root" "$work/count-new.mips" mipsel-linux-gnu-g++ -static
    build "$work/base" "$work/count-base.mips" mipsel-linux-gnu-g++ -static
fi
have_bench=0
if [ -f /usr/include/benchmark/benchmark.h ]; then
    have_bench=1
    for t in new base; do
        tree=$root
        [ $t = base ] && tree=$work/base
        g++ "${flags[@]}" -I "$tree/core" "$tree"/tools/bench/bench_loop.cpp \
            "$tree"/tools/bench/null_host.cpp "$tree"/core/*.cpp -lbenchmark -lpthread \
            -o "$work/bench-$t"
    done
fi

# The games: the demo (assembled by this tree's vmu-asm) and byte-made cases.
if [ ! -x build/vmu-asm ] || [ ! -x build/vmu-headless ]; then
    cmake -S . -B build -G Ninja >/dev/null
    ninja -C build vmu-asm vmu-headless >/dev/null
fi
build/vmu-asm -o "$work/games/demo.vms" demo/snake.s
hw_games=(hw_engine hw_paddle hw_framesync)
for n in "${hw_games[@]}"; do build/vmu-asm -o "$work/games/$n.vms" "tools/bench/games/$n.s"; done
python3 - "$work/games" <<'EOF'
import sys
d = sys.argv[1]
def game(name, code, size=2048):
    img = bytearray(size)
    for at, b in code:
        img[at:at + len(b)] = bytes(b)
    open(f"{d}/{name}.vms", "wb").write(img)
game("nop", [])
# MOV #$FF,T0PRR; MOV #$C0,T0CON; MOV #$C0,T1CNT: both timers count, 8-bit, no requests.
game("timers", [(0, [0x23, 0x11, 0xFF, 0x23, 0x10, 0xC0, 0x23, 0x18, 0xC0])])
# MOV #0,VCCR; MOV #$80,VCCR; BR back.
game("vccr", [(0, [0x23, 0x27, 0x00, 0x23, 0x27, 0x80, 0x01, 0xF8])])
# JMPF $200; RETI at every vector; at $200 MOV #1,PCON (HALT); BR back.
vectors = [(0, [0x21, 0x02, 0x00])] + [(8 * i + 3, [0xB0]) for i in range(10)]
game("halt", vectors + [(0x200, [0x23, 0x07, 0x01, 0x01, 0xFB])])
# The same woken by the base timer's interrupt 1 too: MOV #BTCR,BTCR first (62.5 ms, 15.6 ms).
for name, btcr in [("halt62", 0x75), ("halt16", 0x65)]:
    game(name, vectors + [(0x200, [0x23, 0x7F, btcr, 0x23, 0x07, 0x01, 0x01, 0xFB])])
with open(f"{d}/keys.txt", "w") as f:
    f.write("# start, turn every 37 ticks, A again every 400 (a new game after a crash)\n")
    keys, t, i = ["up", "right", "down", "left"], 200, 0
    while t < 1000000:
        k = "a" if t % 400 < 37 else keys[i % 4]
        i += k != "a"
        f.write(f"{t} {k} down\n{t + 2} {k} up\n")
        t += 37
EOF

use_perf=0
perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]' && use_perf=1
host_count() {  # host_count PROGRAM ARGS...: host instructions of the whole process
    if [ $use_perf = 1 ]; then
        perf stat -x, -e instructions "$@" 2>&1 >/dev/null | grep instructions | cut -d, -f1
    else
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
            sed -n 's/.*refs: *//p' | tr -d ,
    fi
}
mips_count() {
    qemu-mipsel -d in_asm,exec,nochain -D /dev/stderr "$@" 2>&1 >/dev/null |
        python3 scripts/qemu-count.py
}
field() {  # field NAME: the number after NAME in vmu-count's line
    sed -n "s/.* $1 \([0-9]*\).*/\1/p; s/^$1 \([0-9]*\).*/\1/p" | head -1
}

echo "base $(git rev-parse --short "$base"), this tree $(git rev-parse --short HEAD)$(git diff --quiet || echo ' + changes')"
echo "host counts by $([ $use_perf = 1 ] && echo 'perf stat' || echo callgrind)"
printf '%-56s %14s %14s %8s\n' "case" "base" "new" "ratio"
row() { printf '%-56s %14.2f %14.2f %8.3f\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)"; }

# case NAME UNIT GAME TICKS [--hardware] [--retained] [KEYS]: per instruction, or per cycle for
# UNIT=cycle
measure() {
    local name=$1 unit=$2 game=$3 n=$4
    shift 4
    local opts=() keys=()
    [ "${1:-}" = --hardware ] && { opts+=(--hardware); shift; }
    [ "${1:-}" = --retained ] && { opts+=(--retained); shift; }
    [ -n "${1:-}" ] && keys=("$1")
    local line units v b n0
    line=$("$work/count-new" "${opts[@]}" "$game" "$n" "${keys[@]}")
    if [ "$unit" = cycle ]; then units=$(field cycles <<<"$line"); else units=$(field instructions <<<"$line"); fi
    local per=()
    for t in base new; do
        v=$(host_count "$work/count-$t" "${opts[@]}" "$game" "$n" "${keys[@]}")
        n0=$(host_count "$work/count-$t" "${opts[@]}" "$game" 0 "${keys[@]}")
        per+=("$(echo "($v - $n0) / $units" | bc -l)")
    done
    row "$name (per $unit)" "${per[0]}" "${per[1]}"
}
g=$work/games
measure "demo, $ticks ticks" insn "$g/demo.vms" "$ticks" "$g/keys.txt"
measure "NOPs" insn "$g/nop.vms" "$case_ticks"
measure "NOPs, both timers running" insn "$g/timers.vms" "$case_ticks"
measure "VCCR toggling, $vccr_ticks ticks" insn "$g/vccr.vms" "$vccr_ticks" --retained

# The smooth LCD (shades counted, a frame a tick) against the sharp one, both in this tree, on
# the demo in either profile: a row of its own, its ratio smooth / sharp.
smooth_row() {  # smooth_row NAME [--hardware]
    local name=$1 line units sharp smooth n0
    shift
    line=$("$work/count-new" "$@" --retained "$g/demo.vms" "$ticks" "$g/keys.txt")
    units=$(field instructions <<<"$line")
    n0=$(host_count "$work/count-new" "$@" --retained "$g/demo.vms" 0 "$g/keys.txt")
    sharp=$(host_count "$work/count-new" "$@" --retained "$g/demo.vms" "$ticks" "$g/keys.txt")
    smooth=$(host_count "$work/count-new" "$@" --retained --smooth "$g/demo.vms" "$ticks" \
        "$g/keys.txt")
    printf '%-40s %14.2f %14.2f %8.3f  (sharp, smooth)\n' "$name" \
        "$(echo "($sharp - $n0) / $units" | bc -l)" "$(echo "($smooth - $n0) / $units" | bc -l)" \
        "$(echo "($smooth - $n0) / ($sharp - $n0)" | bc -l)"
}
smooth_row "demo, smooth LCD (per insn)"
smooth_row "demo, hardware, smooth LCD (per insn)" --hardware
measure "halted, hardware profile" cycle "$g/halt.vms" "$case_ticks" --hardware
measure "halted, woken every 62.5 ms" cycle "$g/halt62.vms" "$case_ticks" --hardware
measure "halted, woken every 15.6 ms" cycle "$g/halt16.vms" "$case_ticks" --hardware
# The hardware profile's game cases, each beside the same game in the default profile.
measure "demo, $hw_ticks ticks, hardware" insn "$g/demo.vms" "$hw_ticks" --hardware --retained "$g/keys.txt"
for n in "${hw_games[@]}"; do
    measure "$n, $hw_ticks ticks, default" insn "$g/$n.vms" "$hw_ticks" --retained
    measure "$n, $hw_ticks ticks, hardware" insn "$g/$n.vms" "$hw_ticks" --hardware --retained
done

if [ $have_mips = 1 ]; then
    # mips_row NAME UNIT ARGS...: per instruction, or per cycle for UNIT=cycle; the word TICKS in
    # ARGS is the run's length, counted once as given and once as 0 for the startup.
    mips_row() {
        local name=$1 unit=$2
        shift 2
        local n=$1
        shift
        local a1=() a0=() x
        for x in "$@"; do
            if [ "$x" = TICKS ]; then a1+=("$n"); a0+=(0); else a1+=("$x"); a0+=("$x"); fi
        done
        line=$("$work/count-new" "${a1[@]}")
        if [ "$unit" = cycle ]; then units=$(field cycles <<<"$line"); else units=$(field instructions <<<"$line"); fi
        per=()
        for t in base new; do
            v=$(mips_count "$work/count-$t.mips" "${a1[@]}")
            n0=$(mips_count "$work/count-$t.mips" "${a0[@]}")
            per+=("$(echo "($v - $n0) / $units" | bc -l)")
        done
        row "MIPS32: $name (per $unit)" "${per[0]}" "${per[1]}"
    }
    mips_row "demo, $mips_ticks ticks" insn "$mips_ticks" "$g/demo.vms" TICKS "$g/keys.txt"
    mips_row "halted" cycle "$case_ticks" --hardware "$g/halt.vms" TICKS
    mips_row "demo, $mips_hw_ticks ticks, hardware" insn "$mips_hw_ticks" --hardware --retained \
        "$g/demo.vms" TICKS "$g/keys.txt"
    for n in "${hw_games[@]}"; do
        mips_row "$n, $mips_hw_ticks ticks, default" insn "$mips_hw_ticks" --retained "$g/$n.vms" TICKS
        mips_row "$n, $mips_hw_ticks ticks, hardware" insn "$mips_hw_ticks" --hardware --retained \
            "$g/$n.vms" TICKS
    done
else
    echo "MIPS32: skipped (mipsel-linux-gnu-g++ or qemu-mipsel missing)"
fi

# Real-time factor of the VCCR game with a host that shows nothing (wall time: for the record).
for t in base new; do
    s=$(date +%s.%N)
    "$work/count-$t" --retained "$g/vccr.vms" 200 >/dev/null
    e=$(date +%s.%N)
    printf 'VCCR toggling, %-4s: %8.1f x real time (2 s emulated)\n' $t "$(echo "2 / ($e - $s)" | bc -l)"
done
# The same in this tree's vmu-headless (its own host time, from its summary line).
# (status 3: the run reached its --ticks, as asked)
host_s=$({ build/vmu-headless --ticks 20000 "$g/vccr.vms" || [ $? -eq 3 ]; } |
         sed -n 's/.*host \([0-9.]*\) s.*/\1/p')
printf 'VCCR toggling, vmu-headless: %8.1f x real time (200 s emulated)\n' "$(echo "200 / $host_s" | bc -l)"

if [ $have_bench = 1 ]; then
    for t in base new; do
        echo "=== vmu-bench ($t) ==="
        "$work/bench-$t" --benchmark_min_time=0.2 2>/dev/null
    done
else
    echo "vmu-bench: skipped (libbenchmark-dev missing)"
fi
