// Timers 0 and 1 as the loop advances them after each instruction.
#include "test_loop_support.h"

using namespace looptest;

namespace {

// With IE at 0 no interrupt is taken, so a request stays in vm.intreq for the tests to compare and
// pc is not sent to a vector.
struct Timer : LoopTest {
    void SetUp() override {
        LoopTest::SetUp();
        sfrset(reg::IE, 0x00);  // keep the requests in view
    }
};

struct Half {
    int lo, hi;
};

// One pass of an instruction of `cycles` cycles with a timer set up as given, counters and
// control written straight into the state so no register side effect interferes.
struct Case {
    const char* what;
    int timer;  // 0 or 1
    int con, lr, hr;
    Half start;
    int cycles;
    Half end;
    // Bit 1 is the low half's overflow flag and bit 3 the high half's: 0x41 becomes 0x43, 0x84
    // becomes 0x8C. A 16-bit wrap sets both, so 0xE4 becomes 0xEE.
    int con_after;
    // 0x04 comes from timer 0's low half, 0x10 from its high half or a 16-bit wrap, and 0x20 from
    // timer 1 in either mode.
    int32_t intreq;
};

// Cycles left after an overflow go on counting from the reload value. Timer 1 at 0xFFFD with
// reload 0x12FE and 7 cycles reaches 0x12FE on the third cycle, and the other four carry into the
// high half: 0x1302.
const Case cases[] = {
    // 8-bit halves
    {"t0 low overflow reloads", 0, 0x41, 0xF0, 0x00, {0xFF, 0x00}, 1, {0xF0, 0x00}, 0x43, 0x04},
    {"t0 low counts, no flag", 0, 0x41, 0xF0, 0x00, {0x10, 0x00}, 1, {0x11, 0x00}, 0x41, 0},
    {"t0 low overflow, request off", 0, 0x40, 0x00, 0x00, {0xFF, 0x00}, 1, {0x00, 0x00}, 0x42, 0},
    {"t0 high only runs", 0, 0x84, 0x00, 0x20, {0x55, 0xFF}, 1, {0x55, 0x20}, 0x8C, 0x10},
    {"t0 both: only the low half overflows",
     0,
     0xC5,
     0x80,
     0x90,
     {0xFF, 0x10},
     1,
     {0x80, 0x11},
     0xC7,
     0x04},
    {"t0 both overflow at once", 0, 0xC5, 0x80, 0x90, {0xFF, 0xFF}, 1, {0x80, 0x90}, 0xCF, 0x14},
    {"t0 flags stay until written", 0, 0xCA, 0x00, 0x00, {0x10, 0x10}, 1, {0x11, 0x11}, 0xCA, 0},
    {"t0 bit 5 alone is no 16-bit mode",
     0,
     0x61,
     0x00,
     0x00,
     {0xFF, 0xFF},
     1,
     {0x00, 0xFF},
     0x63,
     0x04},
    {"t1 low overflow reloads", 1, 0x41, 0x80, 0x00, {0xFE, 0x00}, 2, {0x80, 0x00}, 0x43, 0x20},
    {"t1 low counts, no flag", 1, 0x41, 0x80, 0x00, {0x10, 0x00}, 2, {0x12, 0x00}, 0x41, 0},
    {"t1 reload near the top passes it again",
     1,
     0x41,
     0xFF,
     0x00,
     {0xFE, 0x00},
     7,
     {0xFF, 0x00},
     0x43,
     0x20},
    {"t1 high overflow", 1, 0x84, 0x00, 0xFC, {0x00, 0xFD}, 4, {0x00, 0xFD}, 0x8C, 0x20},
    {"t1 high overflow, request off", 1, 0x80, 0x00, 0xFC, {0x00, 0xFD}, 4, {0x00, 0xFD}, 0x88, 0},
    // 16-bit
    {"t0 16-bit wrap", 0, 0xE4, 0x00, 0xFF, {0xFF, 0xFF}, 1, {0x00, 0xFF}, 0xEE, 0x10},
    {"t0 16-bit double pass of 0xFFFF",
     0,
     0xE4,
     0xFF,
     0xFF,
     {0xFF, 0xFF},
     2,
     {0xFF, 0xFF},
     0xEE,
     0x10},
    {"t0 16-bit carry into high, no flag",
     0,
     0xE4,
     0x00,
     0xFF,
     {0xFF, 0x12},
     1,
     {0x00, 0x13},
     0xE4,
     0},
    {"t0 16-bit counts, no flag", 0, 0xE5, 0x00, 0x00, {0x10, 0x12}, 1, {0x11, 0x12}, 0xE5, 0},
    {"t0 16-bit wrap, request off", 0, 0xE1, 0x00, 0x80, {0xFF, 0xFF}, 1, {0x00, 0x80}, 0xEB, 0},
    {"t1 16-bit wrap carries the excess",
     1,
     0xE4,
     0x34,
     0x12,
     {0xFF, 0xFF},
     4,
     {0x37, 0x12},
     0xEE,
     0x20},
    {"t1 16-bit excess carries into reload high",
     1,
     0xE4,
     0xFE,
     0x12,
     {0xFD, 0xFF},
     7,
     {0x02, 0x13},
     0xEE,
     0x20},
    {"t1 16-bit carry into high, no flag",
     1,
     0xE4,
     0x00,
     0x00,
     {0xFE, 0x12},
     4,
     {0x02, 0x13},
     0xE4,
     0},
};

TEST_F(Timer, OnePass) {
    for (const Case& c : cases) {
        // The framework calls SetUp once for the whole test; calling it for each case keeps flags
        // and requests of one from reaching the next.
        SetUp();
        SCOPED_TRACE(c.what);
        const int con = c.timer ? reg::T1CNT : reg::T0CON;
        int32_t& lo = c.timer ? vm.t1l : vm.t0l;
        int32_t& hi = c.timer ? vm.t1h : vm.t0h;
        sfrset(c.timer ? reg::T1LR : reg::T0LR, c.lr);
        sfrset(c.timer ? reg::T1HR : reg::T0HR, c.hr);
        sfrset(con, c.con);
        vm.t0scale = 1;  // timer 0 counts every cycle
        lo = c.start.lo;
        hi = c.start.hi;
        put_insn(0, c.cycles);
        run_passes(1);
        // Confirms that the instruction took the cycles the case counts on before the counters are
        // judged.
        EXPECT_EQ(vm.cyclesum, c.cycles);
        EXPECT_EQ(lo, c.end.lo);
        EXPECT_EQ(hi, c.end.hi);
        EXPECT_EQ(sfrget(con), c.con_after);
        EXPECT_EQ(vm.intreq, c.intreq);
    }
}

TEST_F(Timer, PrescalerOfOneTakesTheLowHalfInterrupt) {
    // Unlike sfrset, writemem has the register's side effect: t0scale becomes 256 minus the value,
    // here 1.
    writemem(reg::T0PRR, 0xFF);
    ASSERT_EQ(vm.t0scale, 1);
    sfrset(reg::T0LR, 0xF0);
    sfrset(reg::T0CON, 0x41);
    vm.t0l = 0xFF;
    // Undoes the fixture's IE of 0, so the request is taken within the same pass: pc goes to the
    // vector 0x13 and imask shows one level of nesting.
    sfrset(reg::IE, 0x80);
    run_passes(1);
    EXPECT_EQ(vm.t0l, 0xF0);
    EXPECT_EQ(sfrget(reg::T0CON), 0x43);
    EXPECT_EQ(vm.pc, 0x13);
    EXPECT_EQ(vm.imask, 1);
}

TEST_F(Timer, PrescalerOf256KeepsTheLeftoverCycles) {
    writemem(reg::T0PRR, 0x00);
    ASSERT_EQ(vm.t0scale, 256);
    sfrset(reg::T0CON, 0x40);
    // Filling all of flash means each pass runs a 7-cycle instruction wherever pc has got to.
    for (int a = 0; a < 0x10000; a++) vm.flash[a] = 0x30;  // MUL, 7 cycles
    // Each row is total cycles divided by 256, with the remainder in t0base: 36 passes are 252
    // cycles and no count, 37 are 259, giving 1 and 3, and 1000 are 7000, giving 27 and 88.
    struct {
        int passes;  // in total
        int t0l, t0base;
    } steps[] = {{36, 0, 252}, {37, 1, 3}, {73, 1, 255}, {74, 2, 6}, {1000, 27, 88}};
    int done = 0;
    for (auto s : steps) {
        run_passes(s.passes - done);
        done = s.passes;
        EXPECT_EQ(vm.t0l, s.t0l) << "after " << done << " passes";
        EXPECT_EQ(vm.t0base, s.t0base) << "after " << done << " passes";
    }
    EXPECT_EQ(sfrget(reg::T0CON), 0x40);
}

// The leftover cycle and the 7 new ones make 8, which at two cycles a count is 4 with nothing
// left.
TEST_F(Timer, PrescalerCountsSeveralAtOnce) {
    writemem(reg::T0PRR, 0xFE);  // two cycles a count
    sfrset(reg::T0CON, 0x40);
    vm.t0base = 1;
    put_insn(0, 7);
    run_passes(1);
    EXPECT_EQ(vm.t0l, 4);
    EXPECT_EQ(vm.t0base, 0);
}

TEST_F(Timer, StoppedTimersDoNotMove) {
    // Everything but the run bits set: interrupt enables, flags and 16-bit mode.
    sfrset(reg::T0CON, 0x3F);
    sfrset(reg::T1CNT, 0x3F);
    // At 0xFF a single count would overflow and show in the counter and the flags. The 100 passes
    // are long enough for a running timer 0 to count several times at 16 cycles each.
    vm.t0l = 0xFF;
    vm.t0h = 0xFF;
    vm.t1l = 0xFF;
    vm.t1h = 0xFF;
    writemem(reg::T0PRR, 0xF0);
    vm.t0base = 5;
    run_passes(100);
    EXPECT_EQ(vm.t0l, 0xFF);
    EXPECT_EQ(vm.t0h, 0xFF);
    EXPECT_EQ(vm.t1l, 0xFF);
    EXPECT_EQ(vm.t1h, 0xFF);
    EXPECT_EQ(vm.t0base, 5);
    EXPECT_EQ(sfrget(reg::T0CON), 0x3F);
    EXPECT_EQ(sfrget(reg::T1CNT), 0x3F);
    EXPECT_EQ(vm.intreq, 0);
}

TEST_F(Timer, Timer1HasNoPrescaler) {
    writemem(reg::T0PRR, 0x00);  // would slow timer 0 to one count in 256
    sfrset(reg::T1CNT, 0x40);
    run_passes(100);
    EXPECT_EQ(vm.t1l, 100);
}

TEST_F(Timer, EightBitReloadsEveryPeriod) {
    // Reload 0xFB: an overflow every five cycles, each one flagged and requested again.
    sfrset(reg::T1LR, 0xFB);
    sfrset(reg::T1CNT, 0x41);
    // Starting at the reload value makes the first period a full five cycles, so 50 one-cycle
    // passes hold exactly 10.
    vm.t1l = 0xFB;
    int overflows = 0;
    before_insn = [&] {
        if (vm.intreq & 0x20) {
            overflows++;
            // With IE at 0 nothing else takes the request, so it is cleared by hand; otherwise the
            // next overflow could not be told from this one.
            vm.intreq = 0;
            sfrset(reg::T1CNT, 0x41);  // the game clears the flag
        }
    };
    run_passes(50);
    // The tenth overflow falls in the last pass, after the final before_insn call, so it is
    // counted here.
    if (vm.intreq & 0x20) overflows++;
    EXPECT_EQ(overflows, 10);
    EXPECT_EQ(vm.t1l, 0xFB);
}

}  // namespace
