#!/usr/bin/env bash
# The global dynamic symbols a program defines must be exactly the wrapper's three (on MIPS the
# table lists local ones too, for the GOT). Symbols the linker itself adds, other libraries' data
# copied into the program (name@VERSION) and the sanitizer runtime's are not ours.
set -euo pipefail
got="$(nm -D --defined-only "$1" | awk '$(NF-1) ~ /^[A-Z]$/ {print $NF}' \
    | grep -v '@' \
    | grep -v -E '^__(asan|lsan|ubsan|sanitizer)_' \
    | grep -v -x -E '_IO_stdin_used|__bss_start|_edata|_end|_init|_fini|__data_start|data_start|__dso_handle|_fp_hw|__libc_csu_init|__libc_csu_fini|__TMC_END__' \
    | sort)"
want="$(printf '%s\n' SDL_Flip SDL_FreeSurface SDL_SetVideoMode)"
if [ "$got" != "$want" ]; then
    echo "exported: $got"
    echo "expected: $want"
    exit 1
fi
