// The button port as a host drives it: P3 is active low, and with P3INT bit 2 set every change
// raises the port's request flag (bit 1). Written straight into sfr: no write side effects.
#include "cpu.h"

namespace {
void request() {
    if (sfrget(reg::P3INT) & p3int::CHANGE) sfrset(reg::P3INT, sfrget(reg::P3INT) | p3int::REQ);
}
}  // namespace

void keypress(int n) {
    sfrset(reg::P3, sfrget(reg::P3) & ~(1 << n));
    request();
}

void keyrelease(int n) {
    sfrset(reg::P3, sfrget(reg::P3) | (1 << n));
    request();
}
