// The core's speed as the page runs it: a game run in calls of a few ticks each (the page asks
// for one call per animation frame), as fast as it goes, with a host that shows nothing.
// scripts/web-speed.sh builds this file natively and with emscripten, and prints cycles per
// second natively, in node and in headless Chromium.
//
//     web-speed GAME TICKS_PER_CALL ROUNDS     (the native program)
// Under emscripten the page or node calls speed_load and speed_run (web_speed.js).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cpu.h"
#include "host.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#define SPEED_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#include <chrono>
#define SPEED_EXPORT extern "C"
#endif

void vmputpixel(int, int, int) {}
void redrawlcd() {}
void sound(int) {}
void waitforevents(timeval*) {}
void checkevents() {}

namespace {
bool no_local_time(std::tm*) {
    return false;
}
}  // namespace

// Loads the game at path and resets the machine (profile 1: the hardware profile); 1 on success.
SPEED_EXPORT int speed_load(const char* path, int profile) {
    hooks.clock_local = no_local_time;
    hooks.lcd_retained = true;  // as the page draws
    vm.profile = profile == 1 ? Profile::Hardware : Profile::Default;
    if (!loadflash(path)) return 0;
    resetcpu();
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;
    return 1;
}

// Runs ticks ticks, per_call to a run call; returns the cycles run.
SPEED_EXPORT double speed_run(int ticks, int per_call) {
    double cycles = 0;
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = static_cast<uint64_t>(per_call);
    for (int t = 0; t < ticks; t += per_call) {
        const int32_t before = vm.cyclesum, spd = vm.spd;
        const RunResult r = run_until(q);
        cycles += static_cast<double>(spd) * per_call + vm.cyclesum - before;
        if (r.stopped & (stop::EXIT | stop::QUIT)) break;
    }
    return cycles;
}

#ifndef __EMSCRIPTEN__
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: web-speed GAME TICKS_PER_CALL ROUNDS\n", stderr);
        return 2;
    }
    if (!speed_load(argv[1], 0)) return 1;
    const int per_call = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
    for (int i = 0; i < rounds; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        const double cycles = speed_run(20000, per_call);
        const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
        std::printf("%.0f\n", cycles / s.count());
    }
    return 0;
}
#endif
