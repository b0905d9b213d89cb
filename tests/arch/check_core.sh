#!/usr/bin/env bash
# The core stays host-free: no SDL header, no SDL symbol, no heap allocation.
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
[ $fail -eq 0 ] && echo "core is host-free and allocation-free"
exit $fail
