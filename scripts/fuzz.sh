#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang + libFuzzer, ASan+UBSan) into build-fuzz/ and runs each
# for SECONDS (default 60), at low priority, twice as many at once as there are cores (FUZZ_JOBS
# sets it: more, on a small machine, slow each input toward the hang limit), each on its corpus in
# build-fuzz/fuzz/corpus/TARGET (kept from run to run) grown from the seeds the build makes.
# Then prints each target's figures. Inputs that crash, leak or hang go to
# build-fuzz/fuzz/findings/; the exit status is 1 when there is any.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: game dci bios state save asm asm_files
#       picture keys config card window_state cardwrite card_command debug retro_state
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(game dci bios state save asm asm_files picture keys config card
    window_state cardwrite card_command debug retro_state)
jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVMU_FUZZ=ON -DVMU_TESTS=OFF >/dev/null
ninja -C build-fuzz -j "$jobs" fuzz
out=build-fuzz/fuzz
mkdir -p "$out/findings"
at_once="${FUZZ_JOBS:-$((2 * $(nproc)))}"
running=0
for t in "${targets[@]}"; do
    if [ "$running" -ge "$at_once" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    mkdir -p "$out/corpus/$t"
    rm -f "$out/$t.rc"
    # A card is a game file: the game target starts from the cards too.
    seeds=("$out/seeds/$t")
    [ "$t" = game ] && seeds+=("$out/seeds/card")
    # close_fd_mask: the loaders' refusals on standard error are not findings; the sanitizers'
    # reports still reach the log.
    (
        rc=0
        nice -n 10 "$out/fuzz-$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
            -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/findings/$t-" \
            "$out/corpus/$t" "${seeds[@]}" >"$out/$t.log" 2>&1 || rc=$?
        echo "$rc" >"$out/$t.rc"
    ) &
    running=$((running + 1))
done
wait
# A target killed on a finding leaves its scratch folder (it goes at exit) in /dev/shm or /tmp.
for d in /dev/shm/vmu-fuzz-* "${TMPDIR:-/tmp}"/vmu-fuzz-*; do
    [ -e "$d" ] || continue
    pid="${d##*-}"
    pid="${pid%%.*}"
    kill -0 "$pid" 2>/dev/null || rm -rf "$d"
done
status=0
printf '%-13s %10s %8s %7s %7s %9s %s\n' target execs exec/s cov ft corpus findings
for t in "${targets[@]}"; do
    [ "$(cat "$out/$t.rc" 2>/dev/null)" = 0 ] || status=1
    line="$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$out/$t.log" | tail -1 || true)"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$t.log")"
    cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")"
    ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")"
    corp="$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$line")"
    found="$(find "$out/findings" -name "$t-*" | wc -l)"
    printf '%-13s %10s %8s %7s %7s %9s %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" \
        "${ft:-?}" "${corp:-?}" "$found"
    if [ "$found" -ne 0 ] || ! grep -q '^stat::number_of_executed_units' "$out/$t.log"; then
        status=1
        echo "  $t: see $out/$t.log" >&2
        grep -E 'ERROR|SUMMARY|Test unit written' "$out/$t.log" | head -5 >&2 || true
    fi
done
exit $status
