// The plain passes (no trace, budget or breakpoints) look at the firmware and the interrupts
// only when something may have changed them. Each game here lets them in another way, and must
// come out of the plain passes exactly as out of the passes that step (a trace hook that does
// nothing): the same machine, host calls and, with a data hook, the same accesses.
#include <vector>

#include "test_run_support.h"

using namespace runtest;

namespace {

constexpr int SETUP = 0x200;
constexpr int LOOP = 0x20F;
constexpr int TICKS = 60;

int lo(int addr) {
    return addr & 0xFF;
}

// JMPF to the set-up; at every vector INC $40+n and RETI (the port's handler acknowledges
// first); the set-up: timer 0's halves both count fast and request, R2 points at IE, the port
// requests on a key change, interrupts on. Then the case's loop, ended by a BR back to it.
void load(const std::vector<int>& loop) {
    put(0x000, {0x21, SETUP >> 8, lo(SETUP)});
    for (int n = 0; n < 9; n++) put(8 * n + 3, {0x62, 0x40 + n, 0xB0});
    put(0x4B, {0xD9, lo(reg::P3INT), 0x62, 0x49, 0xB0});  // CLR1 P3INT,1; INC $49; RETI
    put(SETUP, {0x23, lo(reg::T0PRR), 0xF0, 0x23, lo(reg::T0CON), 0xC5, 0x22, 0x02, lo(reg::IE),
                0x23, lo(reg::P3INT), p3int::CHANGE, 0x23, lo(reg::IE), IE_MASTER});
    int at = LOOP;
    for (int b : loop) vm.flash[at++] = static_cast<uint8_t>(b);
    put(at, {0x01, (LOOP - (at + 2)) & 0xFF});
}

struct Game {
    const char* what;
    std::vector<int> loop;
    bool port = false;  // enables the port's interrupt
};

const Game GAMES[] = {
    {"SET1 and CLR1 IE,7 around NOPs, T0L read in between",
     {0xDF, lo(reg::IE), 0x00, 0x00, 0xFF, lo(reg::IE), 0x62, 0x30, 0x03, lo(reg::T0L), 0x00}},
    {"IE through [R2] and MOV d9",
     {0x26, 0x00, 0x00, 0x00, 0x26, IE_MASTER, 0x23, lo(reg::IE), 0x00, 0x00, 0x23, lo(reg::IE),
      IE_MASTER}},
    {"IE from POP",  // MOV #$80,ACC; PUSH ACC; CLR1 IE,7; NOP; POP IE
     {0x23, lo(reg::ACC), IE_MASTER, 0x61, lo(reg::ACC), 0xDF, lo(reg::IE), 0x00, 0x71,
      lo(reg::IE)}},
    {"P3INT's enable set and cleared while keys change",  // SET1 P3INT,0; NOPs; CLR1 P3INT,0
     {0xF8, lo(reg::P3INT), 0x00, 0x00, 0x00, 0xD8, lo(reg::P3INT), 0x00},
     true},
    {"the firmware's clock service, called through EXT",  // INC $31; CLR1 EXT,0; JMPF $130
     {0x62, 0x31, 0xD8, lo(reg::EXT), 0x21, 0x01, 0x30}},
};

std::vector<int> accesses;
void record_access(int addr, int value) {
    accesses.insert(accesses.end(), {addr, value});
}
void nothing() {}

struct Outcome {
    Record record;
    std::vector<int> accesses;
};

// TICKS ticks of the game, keys going down and up on the way, stepping or not.
Outcome run_game(const Game& g, bool stepping, bool data_hook) {
    fake_reset_all();
    load(g.loop);
    put(0x139, {0x21, LOOP >> 8, lo(LOOP)});  // where the clock service returns
    resetcpu();
    host.clear_calls();
    host.on_checkevents = [] {
        if (host.polls % 7 == 3) keypress(4);
        if (host.polls % 7 == 5) keyrelease(4);
    };
    accesses.clear();
    hooks.trace = stepping ? nothing : nullptr;
    hooks.data = data_hook ? record_access : nullptr;
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = TICKS;
    const RunResult r = run_until(q);
    hooks.trace = nullptr;
    hooks.data = nullptr;
    EXPECT_EQ(r.stopped, stop::TICKS) << g.what;
    return {Record::take(), accesses};
}

TEST(PlainPasses, LetInterruptsAndTheFirmwareInAsThePassesThatStep) {
    for (const Game& g : GAMES) {
        SCOPED_TRACE(g.what);
        const Outcome plain = run_game(g, false, false);
        // The game did get its interrupts: timer 0's, and the port's on the key changes.
        EXPECT_GT(vm.ram[ram_index(0x42)], 0) << "timer 0 low";
        EXPECT_GT(vm.ram[ram_index(0x44)], 0) << "timer 0 high";
        if (g.port) {
            EXPECT_GT(vm.ram[ram_index(0x49)], 0) << "the port";
        }
        expect_same(plain.record, run_game(g, true, false).record);
        const Outcome watched = run_game(g, false, true);
        expect_same(plain.record, watched.record);
        const Outcome stepped = run_game(g, true, true);
        expect_same(plain.record, stepped.record);
        EXPECT_GT(watched.accesses.size(), 1000u);
        EXPECT_TRUE(watched.accesses == stepped.accesses) << "accesses differ";
    }
}

}  // namespace
