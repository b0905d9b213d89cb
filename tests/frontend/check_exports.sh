#!/usr/bin/env bash
# The dynamic symbols a program defines must be exactly the wrapper's three. Symbols the linker
# itself adds, other libraries' data copied into the program (name@VERSION) and the sanitizer
# runtime's are not ours.
set -euo pipefail
got="$(nm -D --defined-only "$1" | awk '{print $NF}' \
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
