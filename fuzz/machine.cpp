// The machine on the headless runner's host, as each run of a target starts it.
#include <cstring>

#include "cpu.h"
#include "runner.h"
#include "support.h"

namespace fuzz {

namespace {

bool fixed_local(std::tm* out) {
    *out = std::tm{};
    out->tm_year = 125;
    out->tm_mon = 2;
    out->tm_mday = 7;
    out->tm_hour = 14;
    return true;
}

}  // namespace

void fresh_machine() {
    std::memset(&vm, 0, sizeof vm);
    vm.rom = vm.flash;
    vm.t0scale = 256;
    vm.spd = 164;
    headless::run.h = headless::HostState{};
    headless::run.script.clear();
    hooks = Hooks{};
    hooks.clock_local = fixed_local;
}

void run_ticks(int ticks) {
    headless::install_host(false);
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = ticks;
    run_until(q);
}

void reset_and_run(int ticks) {
    resetcpu();
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;
    run_ticks(ticks);
}

}  // namespace fuzz
