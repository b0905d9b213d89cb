#!/usr/bin/env bash
# The core stays host-free: no SDL header, no SDL symbol, no heap allocation; and all of its
# mutable state is the machine (vm) and the hooks: no other symbol in a writable section.
# Tables of addresses sit in .data.rel.ro, which nm marks as data but the loader makes
# read-only once it has relocated them.
set -u
src="$1"
lib="$2"
fail=0
if grep -nE '#\s*include\s*[<"]SDL' "$src"/core/*.h "$src"/core/*.cpp; then
    echo "core includes an SDL header"
    fail=1
fi
undef=$(nm -u "$lib" | awk '{print $NF}' | sort -u)
if echo "$undef" | grep -E '^SDL_'; then
    echo "core refers to SDL symbols"
    fail=1
fi
if echo "$undef" | grep -E '^(malloc|calloc|realloc|free|_Znw[jm]|_Zna[jm]|_Znw[jm]St11align_val_t|strdup)$'; then
    echo "core allocates"
    fail=1
fi
mutable=$(nm --defined-only -f sysv "$lib" |
    awk -F'|' '{gsub(/ /, "", $1); gsub(/ /, "", $7)}
        $7 ~ /^\.(s?data|s?bss|tdata|tbss)/ && $7 !~ /^\.data\.rel\.ro/ && $1 !~ /^(__asan|__odr_asan|\.L)/ {print $1}' |
    sort -u | grep -vxE 'vm|hooks')
if [ -n "$mutable" ]; then
    echo "core keeps mutable data outside vm and hooks:" $mutable
    fail=1
fi
[ $fail -eq 0 ] && echo "core is host-free and allocation-free; its state is vm and hooks"
exit $fail
