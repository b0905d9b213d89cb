// The plain passes (no trace, budget or breakpoints) look at the firmware and the interrupts
// only when something may have changed them. Each game here lets them in another way, and must
// come out of the plain passes exactly as out of the passes that step (a trace hook that does
// nothing): the same machine, host calls and, with a data hook, the same accesses.
#include <random>
#include <string>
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
    // SET1 PSW,1; INC $30; CLR1 PSW,1; INC $30; PUSH PSW; SET1 PSW,1; INC $31; POP PSW; INC $31;
    // MOV #0,PSW; INC $32; XCH $33 (ACC with RAM, the bank as PSW left it); MOV #$02,PSW
    {"the RAM bank switched through PSW: SET1, CLR1, POP, MOV",
     {0xF9, lo(reg::PSW), 0x62, 0x30, 0xD9, lo(reg::PSW), 0x62,         0x30, 0x61, lo(reg::PSW),
      0xF9, lo(reg::PSW), 0x62, 0x31, 0x71, lo(reg::PSW), 0x62,         0x31, 0x23, lo(reg::PSW),
      0x00, 0x62,         0x32, 0xC2, 0x33, 0x23,         lo(reg::PSW), 0x02}},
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

// ---- Timer 0's high half alone with bit 5 set ----------------------------------------------
//
// Bit 5 joins the halves only while both run: with T0CON 0xA4 or 0xA0 the high half counts
// alone, 8 bits, and overflows every 16 counts from a reload of 0xF0. Each case sets timer 0
// up, runs its code for a few short ticks (OCR 0x21: 164 cycles) and leaves what it saw in RAM.
struct HighHalfCase {
    const char* what;
    int t0con, t0prr;
    std::vector<int> code;  // after the set-up; the handler at 0x23 counts in $40
    int ticks;
    int addr, expected;  // what the case leaves in RAM
};

const HighHalfCase HIGH_HALF_CASES[] = {
    // BR to itself while the high half requests every 16 cycles: the handler counts them.
    {"the high half's interrupt, every 16 cycles", 0xA4, 0xFF, {0x01, 0xFE}, 3, 0x40, 30},
    // DBNZ $41 200 times (400 cycles), LD T0H, ST $42, BR to itself.
    {"T0H read late in the run",
     0xA0,
     0xFF,
     {0x22, 0x41, 200, 0x52, 0x41, 0xFD, 0x03, lo(reg::T0H), 0x12, 0x42, 0x01, 0xFE},
     3,
     0x42,
     0xF4},
    // INC $43 and BN T0CON,3 until the high half's overflow flag is up (16 counts of 16 cycles).
    {"a loop waiting on the overflow flag",
     0xA0,
     0xF0,
     {0x62, 0x43, 0x9B, lo(reg::T0CON), 0xFB, 0x01, 0xFE},
     3,
     0x43,
     86},
};

Record run_high_half(const HighHalfCase& c, bool stepping) {
    fake_reset_all();
    for (int n = 0; n < 10; n++) put(8 * n + 3, {0xB0});
    put(0x23, {0x62, 0x40, 0xB0});  // INC $40; RETI
    put(0x000, {0x21, SETUP >> 8, lo(SETUP)});
    // OCR 0x21; T0PRR; T0HR 0xF0 (the counter too, the half being stopped); T0CON.
    put(SETUP, {0x23, lo(reg::OCR), 0x21, 0x23, lo(reg::T0PRR), c.t0prr, 0x23, lo(reg::T0HR), 0xF0,
                0x23, lo(reg::T0CON), c.t0con});
    int at = SETUP + 12;
    for (int b : c.code) vm.flash[at++] = static_cast<uint8_t>(b);
    resetcpu();
    host.clear_calls();
    hooks.trace = stepping ? nothing : nullptr;
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = static_cast<uint64_t>(c.ticks);
    const RunResult r = run_until(q);
    hooks.trace = nullptr;
    EXPECT_EQ(r.stopped, stop::TICKS);
    return Record::take();
}

TEST(PlainPasses, CountTimer0sHighHalfAloneWithBit5Set) {
    for (const HighHalfCase& c : HIGH_HALF_CASES) {
        SCOPED_TRACE(c.what);
        const Record stepped = run_high_half(c, true);
        EXPECT_EQ(vm.ram[ram_index(c.addr)], c.expected) << "stepping";
        const Record plain = run_high_half(c, false);
        EXPECT_EQ(vm.ram[ram_index(c.addr)], c.expected) << "plain";
        expect_same(stepped, plain);
    }
}

// ---- The timers under random programs ------------------------------------------------------
//
// Programs that keep both timers busy in every mode: reloads near the top and fast prescalers,
// so that overflows come every few passes; counters, reloads, the prescaler, the control
// registers and OCR (spd) read and written at passes long after the first; handlers that
// rewrite timer registers. Every value read is mixed into a hash in RAM, so a read that sees
// a timer a cycle off shows in the state.

constexpr int HASH = 0x50;
constexpr int LAST_READ = 0x51;
constexpr int HANDLER_COUNTS = 0x40;  // + vector number
constexpr int BLOCK_COUNTERS = 0x60;  // one DBNZ counter per write block

// The timer registers a program writes, and OCR for the tick's length (spd).
constexpr int WRITTEN[] = {reg::T0CON, reg::T0PRR, reg::T0LR, reg::T0HR, reg::T1CNT, reg::T1LR,
                           reg::T1HR,  reg::T1LC,  reg::T0L,  reg::T0H,  reg::OCR};
// What a program reads: the counters (T1LR and T1HR read timer 1's), the flags, the reloads.
constexpr int READ[] = {reg::T0L,   reg::T0H,   reg::T1LR, reg::T1HR,
                        reg::T0CON, reg::T1CNT, reg::T0LR, reg::T0PRR};
constexpr int SPEEDS[] = {0x81, 0xA1, 0x01, 0x21};  // spd 6000, 328, 3000, 164
// The hardware profile's: the base timer too, and the clocks OCR picks: RC ÷6 and ÷12, the
// quartz ÷6 (55 cycles a tick), the ceramic ÷12 (5000).
constexpr int WRITTEN_HW[] = {reg::BTCR, reg::BTCR, reg::T1HC, reg::P1FCR};
constexpr int READ_HW[] = {reg::BTCR, reg::BTCR};
constexpr int SPEEDS_HW[] = {0x81, 0x01, 0xA3, 0x10};
// The RC rates the player may pick (0: the default 800 kHz).
constexpr int RC_RATES[] = {0, 0, 0, RC_HZ_MIN, 2000000};

// A fixed generator (the standard's engines are exact; its distributions are not).
struct Rng {
    std::mt19937 g;
    bool hw;  // the hardware profile's registers and clocks too
    Rng(uint32_t seed, bool hardware) : g(seed), hw(hardware) {}
    int below(int n) { return static_cast<int>(g() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N>
    int pick(const T (&a)[N]) {
        return a[below(N)];
    }
    // Mostly near the top, so overflows come every few counts.
    int reload() { return chance(75) ? 0xE0 + below(32) : below(256); }
    int prescale() { return chance(60) ? 0xF0 + below(16) : below(256); }
    // A control byte with the given mode bits (7, 6 and 5) and the rest at random.
    int control(int mode) { return (mode << 5) | below(32); }
    // Mostly running, every period and enable at random.
    int base_control() { return (below(256) & ~btcr::RUN) | (chance(80) ? btcr::RUN : 0); }
    int written() { return hw && chance(20) ? pick(WRITTEN_HW) : pick(WRITTEN); }
    int read() { return hw && chance(15) ? pick(READ_HW) : pick(READ); }
    int value_for(int r) {
        switch (r) {
            case reg::T0CON:
            case reg::T1CNT: return control(below(8));
            case reg::T0PRR: return prescale();
            case reg::OCR: return hw ? pick(SPEEDS_HW) : pick(SPEEDS);
            case reg::BTCR: return base_control();
            default: return reload();
        }
    }
};

struct Emitter {
    int at;
    void b(std::initializer_list<int> bytes) {
        for (int x : bytes) vm.flash[at++] = static_cast<uint8_t>(x);
    }
    void mov(int addr, int v) { b({0x22 | (addr >> 8), addr & 0xFF, v}); }
    // Reads addr into the hash: LD addr; ST LAST_READ; ADD HASH; ROL; ST HASH.
    void read_into_hash(int addr) {
        b({0x02 | (addr >> 8), addr & 0xFF, 0x12, LAST_READ, 0x82, HASH, 0xE0, 0x12, HASH});
    }
    void write(Rng& g) {
        const int r = g.written();
        if (g.chance(25))
            b({0x12 | (r >> 8), r & 0xFF});  // ST: whatever ACC holds
        else
            mov(r, g.value_for(r));
    }
    // CLR1 or NOT1 of an overflow flag: a read-modify-write of the control register.
    void flag(Rng& g) {
        int r = g.chance(50) ? reg::T0CON : reg::T1CNT;
        if (g.hw && g.chance(30)) r = reg::BTCR;
        const int bit = g.chance(50) ? 1 : 3;
        b({(g.chance(70) ? 0xD8 : 0xB8) | 0x10 | bit, r & 0xFF});
    }
    // Instructions of 1 to 7 cycles that touch no timer.
    void filler(Rng& g) {
        switch (g.below(6)) {
            case 0: b({0x00}); break;                                  // NOP
            case 1: b({0x30}); break;                                  // MUL
            case 2: b({0x62, 0x30}); break;                            // INC $30
            case 3: b({0x21, (at + 3) >> 8, (at + 3) & 0xFF}); break;  // JMPF next
            case 4: b({0x11, 0x01, 0x00}); break;                      // BRF next
            default: b({0x40}); break;                                 // DIV
        }
    }
    // BP or BN on a timer flag over a filler: the path depends on when the overflow came.
    void poll(Rng& g) {
        const int r = g.chance(50) ? reg::T0CON : reg::T1CNT;
        const int bit = g.chance(50) ? 1 : 3;
        const int op = (g.chance(50) ? 0x78 : 0x98) | bit;  // BP / BN d9,b3,r8 on a register
        const int branch = at;
        b({op, r & 0xFF, 0});
        filler(g);
        vm.flash[branch + 2] = static_cast<uint8_t>(at - (branch + 3));
    }
};

// The program of one seed: its set-up, the main loop and the four timer handlers.
struct Program {
    int ticks;
};

constexpr int RANDOM_SETUP = 0x400;
constexpr int RANDOM_MAIN = 0x500;
constexpr int HANDLERS = 0x100;  // vector n's body at HANDLERS + 0x40 n

Program make_program(uint32_t seed, bool hw) {
    Rng g(seed, hw);
    Emitter e{0};
    e.b({0x21, RANDOM_SETUP >> 8, RANDOM_SETUP & 0xFF});
    for (int n = 0; n < 10; n++) {
        const int body = HANDLERS + 0x40 * n;
        e.at = 8 * n + 3;
        e.b({0x21, body >> 8, body & 0xFF});  // JMPF body
        e.at = body;
        e.b({0x62, HANDLER_COUNTS + n});  // INC
        for (int k = g.below(4); k > 0; k--) {
            switch (g.below(3)) {
                case 0: e.write(g); break;
                case 1: e.flag(g); break;
                default: e.read_into_hash(g.read()); break;
            }
        }
        e.b({0xB0});  // RETI
    }
    // Set-up: each timer in one of the eight modes of bits 7-5, the seed choosing.
    e.at = RANDOM_SETUP;
    e.mov(reg::OCR, g.value_for(reg::OCR));
    // The base timer mostly requests, so that a HALT ends.
    if (hw) e.mov(reg::BTCR, g.base_control() | (g.chance(70) ? btcr::INT1_ENABLE : 0));
    e.mov(reg::T0PRR, g.prescale());
    for (int r : {reg::T0LR, reg::T0HR, reg::T1LR, reg::T1HR}) e.mov(r, g.reload());
    e.mov(reg::T0CON, g.control(seed & 7));
    e.mov(reg::T1CNT, g.control((seed >> 3) & 7));
    const int blocks = 1 + g.below(4);
    for (int k = 0; k < blocks; k++) e.mov(BLOCK_COUNTERS + k, 1 + g.below(255));
    e.b({0x21, RANDOM_MAIN >> 8, RANDOM_MAIN & 0xFF});
    // The main loop: fillers, reads, polls and, every so many rounds, a block of writes.
    e.at = RANDOM_MAIN;
    int block = 0;
    for (int items = 6 + g.below(20); items > 0; items--) {
        const int kind = g.below(10);
        if (kind < 3) {
            e.filler(g);
        } else if (kind < 6) {
            e.read_into_hash(g.read());
        } else if (kind < 7) {
            e.poll(g);
        } else if (kind < 8) {
            e.flag(g);
        } else if (block < blocks) {
            // DBNZ counter, over; the writes; the counter's next period.
            const int counter = BLOCK_COUNTERS + block++;
            const int branch = e.at;
            e.b({0x52, counter, 0});
            for (int w = 1 + g.below(3); w > 0; w--) e.write(g);
            if (hw && g.chance(40)) e.b({0xF8, lo(reg::PCON)});  // SET1 PCON,0: HALT
            e.mov(counter, 1 + g.below(255));
            vm.flash[branch + 2] = static_cast<uint8_t>(e.at - (branch + 3));
        }
    }
    e.b({0x21, RANDOM_MAIN >> 8, RANDOM_MAIN & 0xFF});
    if (hw) vm.rc_hz = g.pick(RC_RATES);
    return {20 + g.below(381)};
}

struct RandomOutcome {
    Record record;
    RunResult result;
};

enum class Passes { Stepping, Plain, PlainWatched };

RandomOutcome run_random(uint32_t seed, Passes how, Profile profile) {
    fake_reset_all();
    vm.profile = profile;
    const Program p = make_program(seed, profile == Profile::Hardware);
    resetcpu();
    host.clear_calls();
    hooks.trace = how == Passes::Stepping ? nothing : nullptr;
    hooks.data = how == Passes::PlainWatched ? record_access : nullptr;
    accesses.clear();
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = static_cast<uint64_t>(p.ticks);
    const RunResult r = run_until(q);
    hooks.trace = nullptr;
    hooks.data = nullptr;
    return {Record::take(), r};
}

constexpr uint32_t RANDOM_PROGRAMS = 48;

// Every seed's program stepping, plain, and plain with a data hook: the same machine, host
// calls, stop and counts.
void compare_random_programs(Profile profile) {
    int interrupts = 0, reads_differ = 0;
    for (uint32_t seed = 1; seed <= RANDOM_PROGRAMS; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const RandomOutcome stepped = run_random(seed, Passes::Stepping, profile);
        for (int n = 0; n < 10; n++) interrupts += vm.ram[ram_index(HANDLER_COUNTS + n)];
        if (vm.ram[ram_index(HASH)] != 0) reads_differ++;
        for (Passes how : {Passes::Plain, Passes::PlainWatched}) {
            const RandomOutcome plain = run_random(seed, how, profile);
            expect_same(stepped.record, plain.record);
            EXPECT_EQ(stepped.result.stopped, plain.result.stopped);
            EXPECT_EQ(stepped.result.ticks, plain.result.ticks);
            EXPECT_EQ(stepped.result.insns, plain.result.insns);
        }
        if (::testing::Test::HasFailure()) break;  // one seed's differences are enough to read
    }
    // The programs did what they are for: interrupts taken, reads mixed in.
    EXPECT_GT(interrupts, 1000);
    EXPECT_GT(reads_differ, static_cast<int>(RANDOM_PROGRAMS) / 2);
}

TEST(PlainPasses, KeepTheTimersOfRandomProgramsAsThePassesThatStep) {
    compare_random_programs(Profile::Default);
}

// The base timer, HALT, the RC rate and the clocks OCR picks too.
TEST(PlainPasses, KeepTheHardwareProfilesClocksOfRandomProgramsAsThePassesThatStep) {
    compare_random_programs(Profile::Hardware);
}

}  // namespace
