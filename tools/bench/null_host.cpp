// A host that does nothing: no picture, no sound, no waiting. The loop still reads the real
// clock through hooks.clock_now; since nothing waits, it falls behind and never sleeps.
#include "null_host.h"

#include "cpu.h"
#include "host.h"

int null_ticks_left = 0;

namespace {
void checkevents() {
    if (--null_ticks_left <= 0) vm.salir = 1;
}
}  // namespace

void install_null_host() {
    hooks.host = NULL_HOST;
    hooks.host.checkevents = checkevents;
}
