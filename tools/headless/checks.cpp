#include "checks.h"

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cpu.h"
#include "runner.h"

namespace headless {

namespace {

// GAME.sym, else GAME.lst, beside the game: what vmu-asm --sym and -l write.
std::string symbols_beside(const std::string& game) {
    const size_t slash = game.rfind('/'), dot = game.rfind('.');
    const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = ext ? game.substr(0, dot) : game;
    for (const char* e : {".sym", ".lst"})
        if (access((stem + e).c_str(), R_OK) == 0) return stem + e;
    return "";
}

void on_alarm(int) {
    run.timed_out = 1;
}

// The ticks left to the tick limit or the most a state holds; one when there are none left (a
// loaded state there runs a tick, as it always has).
uint64_t ticks_to_end() {
    const uint64_t end = run.has_limit && run.tick_limit < MAX_TICKS ? run.tick_limit : MAX_TICKS;
    return run.h.ticks < end ? end - run.h.ticks : 1;
}

}  // namespace

Checks parse_checks(const Options& o) {
    Checks c;
    if (o.until.empty() && o.expects.empty()) return c;
    places::Symbols syms;
    const std::string file = !o.symbols.empty() ? o.symbols : symbols_beside(o.game);
    if (!file.empty()) {
        const std::string err = places::read_listing(file, &syms);
        if (!err.empty()) bad(err);
    }
    std::string err;
    if (!o.until.empty()) {
        int32_t a;
        if (!places::parse_number(o.until, syms, &a, &err)) bad("--until " + o.until + ": " + err);
        if (a < 0 || a > 0xFFFF)
            bad("--until " + o.until + ": not a program address ($0000-$ffff)");
        c.until = a;
        c.until_text = o.until;
    }
    for (const std::string& t : o.expects) {
        const size_t eq = t.find('=');
        Checks::Expect e;
        e.text = t;
        const std::string place = t.substr(0, eq), value = t.substr(eq + 1);
        if (place == "pc")
            e.on_pc = true;
        else if (!places::parse_place(place, syms, &e.place, &err))
            bad("--expect " + t + ": " + err);
        if (!places::parse_number(value, syms, &e.value, &err)) bad("--expect " + t + ": " + err);
        if (!e.on_pc && (e.value < -128 || e.value > 255))
            bad("--expect " + t + ": a byte holds -128 to 255");
        c.expects.push_back(e);
    }
    return c;
}

void arm_timeout(double seconds) {
    if (seconds <= 0) return;
    std::signal(SIGALRM, on_alarm);
    itimerval t{};
    t.it_value.tv_sec = static_cast<time_t>(seconds);
    t.it_value.tv_usec =
        static_cast<suseconds_t>((seconds - static_cast<double>(t.it_value.tv_sec)) * 1e6);
    if (t.it_value.tv_sec == 0 && t.it_value.tv_usec == 0) t.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &t, nullptr);
}

bool start_game_file(const std::string& game, const std::string& bios) {
    return launch_game(game.c_str(), bios.empty() ? nullptr : bios.c_str()) != 0;
}

bool run_to(const Checks& c) {
    timeval deadline;
    hooks.clock_now(&deadline);
    RunRequest q = ticks_request(1, &deadline);
    static uint8_t breaks[BREAKMAP_BYTES];
    if (c.until >= 0) {
        set_breakpoint(breaks, c.until);
        q.mask |= stop::BREAK;
        q.breakpoints = breaks;
    }
    // The key script, smooth frames, a signal and the timeout act at their tick inside the call
    // (checkevents), so one call runs to the end of the run, --until's included (a call does
    // not look for a breakpoint at its first instruction: one that starts halted would miss
    // the first after the wake-up). A tick a call only while the save store looks between two
    // ticks: it notices the firmware's writes at the tick after which it polls.
    const bool tick_by_tick = run.saves.target != saves::Target::Off;
    for (;;) {
        q.ticks = tick_by_tick ? 1 : ticks_to_end();
        // A breakpoint at the first instruction after a call is seen by that call.
        const RunResult r = run_until(q);
        if (r.stopped & stop::BREAK) return true;
        if (r.stopped & stop::EXIT) return false;
        saves::poll(run.saves, static_cast<int64_t>(run.h.ticks * 10));
        if (r.stopped & stop::QUIT) return false;
        // The most a state holds: a run from a state near it stops there, so its state loads
        // again.
        if ((run.has_limit && run.h.ticks >= run.tick_limit) || run.h.ticks >= MAX_TICKS ||
            run.stop_signal || run.timed_out) {
            vm.salir = 1;
            return false;
        }
    }
}

bool check_expects(const Checks& c) {
    bool ok = true;
    for (const Checks::Expect& e : c.expects) {
        const int32_t v = e.on_pc ? (vm.pc & 0xFFFF) : places::peek(e.place);
        if (v == (e.on_pc ? e.value : (e.value & 0xFF))) continue;
        std::fprintf(stderr, "vmu-headless: --expect %s failed: %s is $%0*x\n", e.text.c_str(),
                     e.on_pc ? "pc" : places::place_text(e.place).c_str(), e.on_pc ? 4 : 2,
                     static_cast<unsigned>(v));
        ok = false;
    }
    return ok;
}

}  // namespace headless
