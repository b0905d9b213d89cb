// The machine on the headless runner's host, as each run of a target starts it.
#include <cstring>

#include "cpu.h"
#include "options.h"
#include "runner.h"
#include "support.h"

namespace fuzz {

namespace {

// The same local time for every run, as vmu-headless --clock gives it.
bool fixed_local(std::tm* out) {
    return headless::parse_clock("2025-03-07 14:00:00", out);
}

}  // namespace

std::vector<uint8_t> save_game() {
    std::vector<uint8_t> g(1152, 0);
    g[0] = 0x01;  // br $0000
    g[1] = 0xFE;
    return g;
}

void fresh_machine() {
    std::memset(&vm, 0, sizeof vm);
    vm.rom = vm.flash;
    vm.t0scale = 256;
    vm.spd = 164;
    headless::run.h = headless::HostState{};
    headless::run.script.clear();
    headless::run.saves = saves::Store{};
    hooks = Hooks{};
    hooks.clock_local = fixed_local;
    headless::install_host(false);
}

void run_ticks(int ticks) {
    headless::install_host(false);
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = ticks;
    run_until(q);
}

void reset_and_run(int ticks) {
    start_game();
    run_ticks(ticks);
}

}  // namespace fuzz
