// Interrupt dispatch and the button-port request.
#include <vector>

#include "test_loop_support.h"

using namespace looptest;

namespace {

using Interrupt = LoopTest;

// A handler "returns" at once: the nesting count drops back before the next instruction.
void return_from_every_handler() {
    before_insn = [] {
        if (vm.imask > 0) vm.imask--;
    };
}

TEST_F(Interrupt, LowestBitFirst) {
    struct {
        int32_t intreq;
        int pc;
        int32_t left;
    } cases[] = {
        {0x028, 0x1B, 0x020}, {0x234, 0x13, 0x230}, {0x230, 0x23, 0x220}, {0x220, 0x2B, 0x200},
        {0x200, 0x4B, 0x000}, {0x001, 0x03, 0x000}, {0x102, 0x0B, 0x100}, {0x100, 0x43, 0x000},
    };
    for (auto c : cases) {
        SetUp();
        vm.intreq = c.intreq;
        run_passes(1);
        EXPECT_EQ(vm.pc, c.pc) << std::hex << c.intreq;
        EXPECT_EQ(vm.intreq, c.left) << std::hex << c.intreq;
        EXPECT_EQ(vm.imask, 1);
    }
    // Only bits 0-9 are requests: a stray higher bit is never dispatched.
    SetUp();
    vm.intreq = 0x400;
    run_passes(1);
    EXPECT_EQ(vm.pc, 1);
    EXPECT_EQ(vm.imask, 0);
    EXPECT_EQ(vm.intreq, 0x400);
}

TEST_F(Interrupt, OnePerPassAndNoneInsideAHandler) {
    vm.intreq = 0x28;
    run_passes(1);
    EXPECT_EQ(vm.pc, 0x1B);
    run_passes(20);  // the handler runs on: bit 5 waits
    EXPECT_EQ(vm.intreq, 0x20);
    EXPECT_EQ(vm.imask, 1);
    EXPECT_EQ(vm.pc, 0x1B + 20);
    vm.imask = 0;  // RETI
    run_passes(1);
    EXPECT_EQ(vm.pc, 0x2B);
    EXPECT_EQ(vm.intreq, 0);
}

TEST_F(Interrupt, HeldWhileIeIsClearThenTakenInOrder) {
    sfrset(reg::IE, 0x7F);  // all but the master enable
    vm.intreq = 0x03C;
    run_passes(100);
    EXPECT_EQ(vm.intreq, 0x03C);
    EXPECT_EQ(vm.imask, 0);
    EXPECT_EQ(vm.pc, 100);

    sfrset(reg::IE, 0x80);
    std::vector<int> entered;
    return_from_every_handler();
    const auto returns = before_insn;
    before_insn = [&] {
        if (vm.imask > 0) entered.push_back(vm.pc);
        returns();
    };
    run_passes(5);
    EXPECT_EQ(entered, (std::vector<int>{0x13, 0x1B, 0x23, 0x2B}));
    EXPECT_EQ(vm.intreq, 0);
}

TEST_F(Interrupt, NegativeImaskBlocksEverything) {
    vm.imask = -1;  // a RETI outside any handler
    vm.intreq = 0x08;
    sfrset(reg::P3INT, 0x03);
    run_passes(50);
    EXPECT_EQ(vm.intreq, 0x08);
    EXPECT_EQ(vm.imask, -1);
    EXPECT_EQ(sfrget(reg::SP), 0x7F);
    vm.imask = 0;
    run_passes(1);
    EXPECT_EQ(vm.pc, 0x1B);
    EXPECT_EQ(vm.intreq, 0x200);  // raised in that pass, waits behind the base timer
}

TEST_F(Interrupt, StackFrame) {
    ASSERT_EQ(sfrget(reg::SP), 0x7F);
    ASSERT_EQ(sfrget(reg::PSW) & psw::RAMBK0, psw::RAMBK0);  // the stack is bank 0 anyway
    vm.pc = 0x122;                                           // a NOP: 0x123 is saved
    vm.intreq = 0x08;
    run_passes(1);
    EXPECT_EQ(vm.ram[0x80], 0x23);
    EXPECT_EQ(vm.ram[0x81], 0x01);
    EXPECT_EQ(vm.ram[0x180], 0x00);
    EXPECT_EQ(vm.ram[0x181], 0x00);
    EXPECT_EQ(sfrget(reg::SP), 0x81);
    EXPECT_EQ(vm.imask, 1);
    EXPECT_EQ(vm.pc, 0x1B);
    EXPECT_EQ(sfrget(reg::IE), 0x80);  // not touched
}

TEST_F(Interrupt, ButtonPortRequest) {
    struct {
        int p3int;
        bool raised;
    } cases[] = {{0x03, true}, {0x07, true}, {0x01, false}, {0x02, false}, {0x06, false}};
    for (auto c : cases) {
        SetUp();
        sfrset(reg::IE, 0x00);
        sfrset(reg::P3INT, c.p3int);
        run_passes(1);
        EXPECT_EQ(vm.intreq, c.raised ? 0x200 : 0) << std::hex << c.p3int;
    }
}

TEST_F(Interrupt, ButtonHandlerEnteredAgainUntilTheFlagIsCleared) {
    sfrset(reg::P3INT, 0x03);
    run_passes(1);
    EXPECT_EQ(vm.pc, 0x4B);
    EXPECT_EQ(vm.imask, 1);
    EXPECT_EQ(vm.intreq, 0);
    run_passes(10);  // not raised while the handler runs
    EXPECT_EQ(vm.intreq, 0);
    EXPECT_EQ(vm.pc, 0x4B + 10);

    vm.pc = 0x300;
    vm.imask = 0;  // returns with P3INT bit 1 still set
    run_passes(1);
    EXPECT_EQ(vm.pc, 0x4B);
    EXPECT_EQ(vm.imask, 1);

    sfrset(reg::P3INT, 0x01);  // cleared this time
    vm.pc = 0x300;
    vm.imask = 0;
    run_passes(10);
    EXPECT_EQ(vm.pc, 0x30A);
    EXPECT_EQ(vm.intreq, 0);
}

struct Entry {
    int vector;
    int32_t from;
    int stacked;  // the return address as the stack holds it when the hook runs
};
std::vector<Entry> entries;
void record_entry(int vector, int32_t from) {
    const int sp = sfrget(reg::SP);
    entries.push_back({vector, from, vm.ram[sp] << 8 | vm.ram[sp - 1]});
}

// The interrupt hook sees every interrupt taken, on the plain passes and on those that step,
// with the pc the handler returns to, already on the stack.
TEST_F(Interrupt, HookSeesEachOneTakenWithItsReturnAddress) {
    for (const bool stepping : {false, true}) {
        SetUp();
        put(0, {0x00, 0x00, 0x21, 0x00, 0x00});  // nop, nop, jmpf 0
        put(0x1B, {0xB0});                       // the base timer's handler: reti
        entries.clear();
        hooks.interrupt = record_entry;
        hooks.trace = stepping ? +[] {} : nullptr;
        RunRequest q;
        q.mask = stop::TICKS;
        q.ticks = 200;  // four half seconds of the base timer
        run_until(q);
        hooks.interrupt = nullptr;
        ASSERT_EQ(entries.size(), 4u) << "stepping " << stepping;
        for (const Entry& e : entries) {
            EXPECT_EQ(e.vector, 0x1B);
            EXPECT_LE(e.from, 2);
            EXPECT_EQ(e.stacked, e.from);
        }
    }
}

}  // namespace
