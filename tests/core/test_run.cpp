// run_until: ticks in pieces give exactly what run_cpu gives, with or without pacing; it stops
// at the game's exit, the quit flag, a budget and a breakpoint, between instructions.
#include <algorithm>

#include "test_run_support.h"

using namespace runtest;

namespace {

constexpr int TICKS = 120;

// run_cpu up to the TICKS-th key poll.
Record under_run_cpu() {
    start_busy();
    auto keys = host.on_checkevents;
    host.on_checkevents = [keys] {
        keys();
        if (host.polls == TICKS) vm.salir = 1;
    };
    run_cpu();
    return Record::take();
}

int clock_reads = 0;
void counting_clock(timeval* tv) {
    clock_reads++;
    tv->tv_sec = tv->tv_usec = 0;
}

// The same ticks through run_until, in uneven pieces; paced as run_cpu does, or not at all.
Record in_pieces(bool paced) {
    start_busy();
    timeval deadline;
    hooks.clock_now(&deadline);
    if (!paced) hooks.clock_now = counting_clock;
    clock_reads = 0;
    uint64_t done = 0;
    for (uint64_t piece = 1; done < TICKS; piece = piece * 3 % 17 + 1) {
        RunRequest q;
        q.mask = stop::TICKS;
        q.ticks = std::min<uint64_t>(piece, TICKS - done);
        q.pace = paced ? &deadline : nullptr;
        const RunResult r = run_until(q);
        EXPECT_EQ(r.stopped, stop::TICKS);
        EXPECT_EQ(r.ticks, q.ticks);
        done += r.ticks;
    }
    return Record::take();
}

TEST(RunUntil, TicksInPiecesMatchRunCpu) {
    const Record whole = under_run_cpu();
    ASSERT_EQ(whole.polls, TICKS);
    ASSERT_GT(whole.redraws, 100);
    ASSERT_GT(whole.sounds.size(), 1000u);
    expect_same(whole, in_pieces(true));
}

// A host that paces itself gets the same machine, pictures and sound, and the core neither
// reads the clock nor waits.
TEST(RunUntil, SelfPacedHostNeverWaits) {
    Record whole = under_run_cpu();
    const Record self_paced = in_pieces(false);
    EXPECT_TRUE(self_paced.waits.empty());
    EXPECT_EQ(clock_reads, 0);
    whole.waits.clear();
    expect_same(whole, self_paced);
}

TEST(RunUntil, ZeroTicksRunNothing) {
    start_busy();
    const std::vector<uint8_t> before = snapshot_bytes();
    RunRequest q;
    q.mask = stop::TICKS;
    const RunResult r = run_until(q);
    EXPECT_EQ(r.stopped, stop::TICKS);
    EXPECT_EQ(r.ticks, 0u);
    EXPECT_TRUE(snapshot_bytes() == before);
}

// Two instructions and then the firmware's exit vector.
void load_exiting_game() {
    fake_reset_all();
    put(0x000, {0x00});              // NOP
    put(0x001, {0xD8, 0x0D});        // CLR1 EXT,0
    put(0x003, {0x21, 0x01, 0xF0});  // JMPF 0x1F0: exit
    resetcpu();
}

TEST(RunUntil, StopsWhenTheGameExitsAndRunsNothingAfter) {
    load_exiting_game();
    RunRequest q;
    q.mask = stop::TICKS | stop::BUDGET;
    q.ticks = 5;
    q.insns = 100;
    RunResult r = run_until(q);
    EXPECT_EQ(r.stopped, stop::EXIT);
    EXPECT_EQ(r.insns, 2u);
    EXPECT_TRUE(game_exited());
    EXPECT_EQ(vm.pc, 0);

    const std::vector<uint8_t> after = snapshot_bytes();
    r = run_until(q);
    EXPECT_EQ(r.stopped, stop::EXIT);
    EXPECT_EQ(r.insns, 0u);
    EXPECT_TRUE(snapshot_bytes() == after);
}

TEST(RunUntil, QuitFlagStopsAfterItsTick) {
    start_busy();
    host.on_checkevents = [] {
        if (host.polls == 3) vm.salir = 1;
    };
    RunRequest q;
    RunResult r = run_until(q);
    EXPECT_EQ(r.stopped, stop::QUIT);
    EXPECT_EQ(r.ticks, 3u);
    // Set before the call: nothing runs.
    r = run_until(q);
    EXPECT_EQ(r.stopped, stop::QUIT);
    EXPECT_EQ(r.ticks, 0u);

    // Both on the same tick: both reported.
    start_busy();
    host.on_checkevents = [] {
        if (host.polls == 4) vm.salir = 1;
    };
    q.mask = stop::TICKS;
    q.ticks = 4;
    EXPECT_EQ(run_until(q).stopped, stop::QUIT | stop::TICKS);
}

Record unpaced(Record r) {
    r.waits.clear();
    return r;
}

RunResult run_budget(uint64_t n) {
    RunRequest q;
    q.mask = stop::BUDGET;
    q.insns = n;
    return run_until(q);
}

// A budget runs exactly that many instructions, across ticks and interrupts, and the same
// count in two pieces leaves the same machine as in one.
TEST(RunUntil, BudgetStopsAfterThatManyInstructions) {
    // The loop tests' own pass counter; it paces, the budget runs do not.
    start_busy();
    looptest::run_passes(20000);
    const Record by_passes = unpaced(Record::take());

    start_busy();
    const RunResult r = run_budget(20000);
    EXPECT_EQ(r.stopped, stop::BUDGET);
    EXPECT_EQ(r.insns, 20000u);
    EXPECT_GT(r.ticks, 2u);
    expect_same(by_passes, Record::take());

    start_busy();
    EXPECT_EQ(run_budget(6789).insns, 6789u);
    EXPECT_EQ(run_budget(20000 - 6789).insns, 20000u - 6789);
    expect_same(by_passes, Record::take());

    const std::vector<uint8_t> before = snapshot_bytes();
    const RunResult none = run_budget(0);
    EXPECT_EQ(none.stopped, stop::BUDGET);
    EXPECT_EQ(none.insns, 0u);
    EXPECT_TRUE(snapshot_bytes() == before);
}

RunResult run_to(const uint8_t* map, uint64_t budget = 0) {
    RunRequest q;
    q.mask = stop::BREAK | (budget ? stop::BUDGET : 0);
    q.breakpoints = map;
    q.insns = budget;
    return run_until(q);
}

TEST(RunUntil, BreakpointStopsBeforeItsInstructionAndGoesOnFromIt) {
    start_busy();
    uint8_t map[BREAKMAP_BYTES] = {};
    set_breakpoint(map, LCD_STORE);
    RunResult r = run_to(map);
    EXPECT_EQ(r.stopped, stop::BREAK);
    EXPECT_EQ(vm.pc, LCD_STORE);
    EXPECT_EQ(r.insns, 5u);    // JMPF, MOV, MOV, INC, LD
    EXPECT_EQ(vm.xram[0], 0);  // the store has not run

    // From the breakpoint: once round the loop (ST, ST, MOV, BR, INC, LD).
    r = run_to(map);
    EXPECT_EQ(r.stopped, stop::BREAK);
    EXPECT_EQ(r.insns, 6u);
    EXPECT_EQ(vm.xram[0], 1);

    // A smaller budget comes first; the same pass can end both.
    EXPECT_EQ(run_to(map, 3).stopped, stop::BUDGET);
    EXPECT_EQ(run_to(map, 3).stopped, stop::BUDGET | stop::BREAK);
    EXPECT_EQ(vm.pc, LCD_STORE);
}

TEST(RunUntil, BreakpointOnAnInterruptVector) {
    start_busy();
    uint8_t map[BREAKMAP_BYTES] = {};
    set_breakpoint(map, T0L_VECTOR);
    const RunResult r = run_to(map);
    EXPECT_EQ(r.stopped, stop::BREAK);
    EXPECT_EQ(vm.pc, T0L_VECTOR);
    EXPECT_EQ(vm.imask, 1);
    const int resume = vm.ram[0x81] << 8 | vm.ram[0x80];  // pushed low byte first
    EXPECT_GE(resume, LOOP);
    EXPECT_LE(resume, 0x213);
}

}  // namespace
