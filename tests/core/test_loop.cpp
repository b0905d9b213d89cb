// The loop frame: cycle sum, the 10 ms tick and its pacing, the quit flag and the firmware hook.
#include <vector>

#include "test_loop_support.h"

using namespace looptest;

namespace {

constexpr int64_t MS = 1000;

int64_t us(const timeval& t) {
    return int64_t(t.tv_sec) * 1000000 + t.tv_usec;
}

// Stops the loop at the n-th key poll, that is in the n-th tick.
void quit_at_poll(int n) {
    host.on_checkevents = [n] {
        if (host.polls == n) vm.salir = 1;
    };
}

// ---- pure time arithmetic ----

TEST(TickTime, AdvanceDeadline) {
    struct {
        timeval in, out;
    } cases[] = {
        {{5, 0}, {5, 10000}},     {{5, 989999}, {5, 999999}}, {{5, 990000}, {6, 0}},
        {{5, 995000}, {6, 5000}}, {{5, 999999}, {6, 9999}},
    };
    for (auto& c : cases) {
        timeval t = c.in;
        advance_deadline(&t);
        EXPECT_EQ(t.tv_sec, c.out.tv_sec) << c.in.tv_sec << "." << c.in.tv_usec;
        EXPECT_EQ(t.tv_usec, c.out.tv_usec) << c.in.tv_sec << "." << c.in.tv_usec;
    }
}

TEST(TickTime, RemainingNeverNegative) {
    struct {
        timeval deadline, now, left;
    } cases[] = {
        {{5, 500}, {5, 500}, {0, 0}},             // due exactly now
        {{5, 500}, {5, 501}, {0, 0}},             // just past, same second
        {{5, 999999}, {6, 0}, {0, 0}},            // past across a second
        {{4, 0}, {1004, 0}, {0, 0}},              // far behind (stalled host)
        {{5, 501}, {5, 500}, {0, 1}},             // just ahead
        {{6, 300000}, {4, 200000}, {2, 100000}},  // no borrow
        {{5, 100}, {4, 999000}, {0, 1100}},       // borrow into the seconds
        {{7, 0}, {5, 999999}, {1, 1}},            // borrow of a whole second
    };
    for (auto& c : cases) {
        timeval r = remaining_time(c.deadline, c.now);
        SCOPED_TRACE(testing::Message() << c.deadline.tv_sec << "." << c.deadline.tv_usec << " - "
                                        << c.now.tv_sec << "." << c.now.tv_usec);
        EXPECT_EQ(r.tv_sec, c.left.tv_sec);
        EXPECT_EQ(r.tv_usec, c.left.tv_usec);
    }
}

// ---- ticks ----

using Tick = LoopTest;

TEST_F(Tick, EverySpdCyclesWithTheExcessCarried) {
    // 7-cycle instructions do not divide 6000: each tick comes on the first pass at or past the
    // next multiple of 6000 cycles.
    for (int a = 0; a < 0x10000; a++) vm.flash[a] = 0x30;  // MUL
    std::vector<long> at;
    host.on_checkevents = [&] {
        at.push_back(passes_done);
        if (at.size() == 10) vm.salir = 1;
    };
    hooks.trace = pass_hook;
    run_cpu();
    ASSERT_EQ(at.size(), 10u);
    for (int k = 1; k <= 10; k++) EXPECT_EQ(at[k - 1], (6000L * k + 6) / 7) << "tick " << k;
    EXPECT_EQ(vm.cyclesum, 7 * at[9] - 60000);
    EXPECT_EQ(host.waits.size(), 10u);
}

TEST_F(Tick, BaseTimerOnEvery50thTick) {
    sfrset(reg::IE, 0x00);  // keep the requests in view
    std::vector<int> polls_with_request;
    before_insn = [&] {
        if (vm.intreq & 0x08) {
            polls_with_request.push_back(host.polls);
            vm.intreq &= ~0x08;
        }
    };
    quit_at_poll(101);
    hooks.trace = pass_hook;
    run_cpu();
    // Raised by the 50th and the 100th tick, 300,000 cycles apart, seen before the next insn.
    EXPECT_EQ(polls_with_request, (std::vector<int>{50, 100}));
    EXPECT_EQ(passes_done, 101L * 6000);
    EXPECT_EQ(vm.tickcount, 1);
}

TEST_F(Tick, OneEmulatedSecond) {
    sfrset(reg::IE, 0x00);
    int requests = 0;
    before_insn = [&] {
        if (vm.intreq & 0x08) {
            requests++;
            vm.intreq &= ~0x08;
        }
    };
    const int64_t start = host.now_us;
    quit_at_poll(100);
    hooks.trace = pass_hook;
    run_cpu();
    if (vm.intreq & 0x08) requests++;  // raised by the last tick, after which the loop ended
    EXPECT_EQ(host.polls, 100);
    EXPECT_EQ(passes_done, 600000);  // NOPs: one cycle each
    EXPECT_EQ(vm.cyclesum, 0);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(host.now_us - start, 1000 * MS);
    ASSERT_EQ(host.waits.size(), 100u);
    for (auto& w : host.waits) EXPECT_EQ(us(w), 10 * MS);
}

TEST_F(Tick, RedrawsOnlyWhenTheLcdChanged) {
    before_insn = [] {
        if (passes_done == 10) vm.lcd_updated = 1;
    };
    std::vector<int> redraws_at_poll;
    host.on_checkevents = [&] {
        redraws_at_poll.push_back(host.redraws);
        if (host.polls == 3) vm.salir = 1;
    };
    hooks.trace = pass_hook;
    run_cpu();
    EXPECT_EQ(redraws_at_poll, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(vm.lcd_updated, 0);
}

// A tick redraws first, then waits, then reads the keys: the input that ended the wait is seen
// by the same tick.
TEST_F(Tick, RedrawThenWaitThenKeyPoll) {
    vm.lcd_updated = 1;
    vm.cyclesum = vm.spd - 1;
    host.on_wait = [](timeval*) {
        EXPECT_EQ(host.redraws, 1);
        EXPECT_EQ(host.polls, 0);
    };
    host.on_checkevents = [] { EXPECT_EQ(host.waits.size(), 1u); };
    run_passes(1);
    EXPECT_EQ(host.polls, 1);
    EXPECT_EQ(host.waits.size(), 1u);
}

TEST_F(Tick, LoweredSpeedRunsOneTickPerPassEachWithItsOwnDeadline) {
    vm.cyclesum = 500;  // gathered at 6000 cycles per tick
    writemem(reg::OCR, 0x20);
    ASSERT_EQ(vm.spd, 164);
    const int64_t start = host.now_us;
    std::vector<int64_t> wait_clock;
    std::vector<long> wait_pass;
    host.on_wait = [&](timeval*) {
        wait_clock.push_back(host.now_us - start);
        wait_pass.push_back(passes_done);
    };
    run_passes(5);
    // 501 -> 337 -> 174 -> 11: three ticks in a row, then none.
    EXPECT_EQ(wait_pass, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(wait_clock, (std::vector<int64_t>{0, 10 * MS, 20 * MS}));
    for (auto& w : host.waits) EXPECT_EQ(us(w), 10 * MS);
    EXPECT_EQ(vm.cyclesum, 13);
}

TEST_F(Tick, StalledHostCatchesUpBackToBack) {
    writemem(reg::OCR, 0x20);  // 164 cycles a tick keeps this short
    host.on_wait = [](timeval*) {
        if (host.waits.size() == 1) host.now_us += 1000 * MS;  // the host stalls for 1 s
    };
    quit_at_poll(104);
    run_cpu();
    ASSERT_EQ(host.waits.size(), 104u);
    EXPECT_EQ(us(host.waits[0]), 10 * MS);
    // The deadline moves on 10 ms a tick and is never pulled up: ticks 2-101 are late.
    for (int i = 1; i <= 100; i++) EXPECT_EQ(us(host.waits[i]), 0) << "tick " << i + 1;
    for (int i = 101; i < 104; i++) EXPECT_EQ(us(host.waits[i]), 10 * MS) << "tick " << i + 1;
}

TEST_F(Tick, HostThatNeverSleepsSeesTheDeadlineRunAhead) {
    host.wait_sleeps = false;  // every wait returns at once, as on new input
    quit_at_poll(3);
    run_cpu();
    ASSERT_EQ(host.waits.size(), 3u);
    EXPECT_EQ(us(host.waits[0]), 10 * MS);
    EXPECT_EQ(us(host.waits[1]), 20 * MS);
    EXPECT_EQ(us(host.waits[2]), 30 * MS);
}

TEST_F(Tick, QuitFlagEndsTheLoopAfterThePassThatSawIt) {
    vm.tickcount = 49;
    vm.cyclesum = vm.spd - 1;
    quit_at_poll(1);
    vm.salir = 0;
    hooks.trace = pass_hook;
    run_loop();
    // The pass went on after the tick: its base-timer request was taken.
    EXPECT_EQ(passes_done, 1);
    EXPECT_EQ(vm.pc, 0x1B);
    EXPECT_EQ(vm.imask, 1);
    EXPECT_EQ(vm.intreq, 0);
}

TEST_F(Tick, RunCpuStartsAfresh) {
    vm.salir = 1;
    vm.cyclesum = 5999;
    vm.tickcount = 49;
    quit_at_poll(1);
    hooks.trace = pass_hook;
    run_cpu();
    EXPECT_EQ(passes_done, 6000);
    EXPECT_EQ(vm.tickcount, 1);
    EXPECT_EQ(vm.intreq & 0x08, 0);
}

// ---- firmware hook ----

std::vector<int> fw_vectors;
std::vector<int> fw_t1l;  // timer 1 as the service saw it
int fw_result = 0;

int fake_fwcall(int vector) {
    fw_vectors.push_back(vector);
    fw_t1l.push_back(vm.t1l);
    return fw_result;
}

struct Firmware : LoopTest {
    void SetUp() override {
        LoopTest::SetUp();
        fw_vectors.clear();
        fw_t1l.clear();
        fw_result = 0x105;
        hooks.fwcall = fake_fwcall;
    }
};

TEST_F(Firmware, EnteredAfterTheTimersAndResumedWithExtSet) {
    sfrset(reg::EXT, 0x00);  // as if the game had cleared it and jumped
    vm.pc = 0xFF;            // NOP at 0xFF: the hook sees 0x100
    sfrset(reg::T1CNT, 0x40);
    vm.t1l = 0x10;
    vm.intreq = 0x08;  // taken in the same pass, saving the resume address
    run_passes(1);
    EXPECT_EQ(fw_vectors, (std::vector<int>{0x100}));
    EXPECT_EQ(fw_t1l, (std::vector<int>{0x11}));
    EXPECT_EQ(sfrget(reg::EXT) & 1, 1);
    EXPECT_EQ(vm.pc, 0x1B);
    EXPECT_EQ(vm.ram[0x80], 0x05);
    EXPECT_EQ(vm.ram[0x81], 0x01);
    run_passes(5);
    EXPECT_EQ(fw_vectors.size(), 1u);
}

TEST_F(Firmware, ZeroStopsAtOnce) {
    sfrset(reg::EXT, 0x00);
    vm.pc = 0x1FF;
    fw_result = 0;
    vm.intreq = 0x28;
    sfrset(reg::P3INT, 0x03);
    hooks.trace = pass_hook;
    run_cpu();
    EXPECT_EQ(passes_done, 1);
    EXPECT_EQ(fw_vectors, (std::vector<int>{0x200}));
    EXPECT_EQ(vm.pc, 0);
    EXPECT_EQ(vm.intreq, 0x28);  // no button request, nothing taken
    EXPECT_EQ(vm.imask, 0);
    EXPECT_EQ(sfrget(reg::SP), 0x7F);
    EXPECT_EQ(sfrget(reg::EXT) & 1, 0);
}

TEST_F(Firmware, NeverEnteredWithABios) {
    vm.hasbios = 1;
    vm.rom = vm.bios;
    sfrset(reg::EXT, 0x00);
    run_passes(50);
    EXPECT_TRUE(fw_vectors.empty());
    EXPECT_EQ(vm.pc, 50);
}

// The whole road from the game's EXT write needs the interpreter to execute it.
bool interpreter_writes() {
    fake_reset_all();
    resetcpu();
    put(0x300, {0x22, 0x30, 0x5A});  // MOV #0x5A, 0x30
    vm.pc = 0x300;
    exec_insn();
    return readmem(0x30) == 0x5A;
}

TEST_F(Firmware, GameClearsExtAndJumpsFar) {
    if (!interpreter_writes()) GTEST_SKIP() << "interpreter does not execute MOV yet";
    SetUp();
    put(0x200, {0x23, 0x0D, 0x00});  // MOV #0, EXT
    put(0x203, {0x21, 0x01, 0x00});  // JMPF 0x0100: taken by the EXT write itself
    vm.pc = 0x200;
    run_passes(1);
    EXPECT_EQ(fw_vectors, (std::vector<int>{0x100}));
    EXPECT_EQ(vm.pc, 0x105);
    EXPECT_EQ(sfrget(reg::EXT) & 1, 1);
    EXPECT_EQ(vm.cyclesum, 2);  // the MOV alone; the service takes no cycles
}

TEST_F(Firmware, GameClearsExtWithoutFarJump) {
    if (!interpreter_writes()) GTEST_SKIP() << "interpreter does not execute MOV yet";
    SetUp();
    put(0x200, {0x23, 0x0D, 0x00});  // MOV #0, EXT, then a NOP
    vm.pc = 0x200;
    testing::internal::CaptureStdout();
    run_passes(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "EXT 0 changed without following JMPF.  pc = 0203\n");
    EXPECT_EQ(fw_vectors, (std::vector<int>{0x203}));
    EXPECT_EQ(vm.pc, 0x105);
}

}  // namespace
