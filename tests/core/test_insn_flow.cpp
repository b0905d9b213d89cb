// Branches, jumps, calls and returns: conditions, compare flags, targets, page and 16-bit wrap,
// and the stack frames calls leave.
#include <cstring>

#include "snapshot.h"
#include "test_insn.h"

namespace {

using namespace psw;

class InsnFlow : public Insn {
  protected:
    // Runs bytes (ending in r8 = 0x10) at AT and says whether the branch was taken.
    static bool taken(const std::vector<int>& bytes, int cycles = 2) {
        const int next = AT + static_cast<int>(bytes.size());
        EXPECT_EQ(run(bytes), cycles) << opname(bytes[0]);
        EXPECT_TRUE(vm.pc == next || vm.pc == next + 0x10)
            << opname(bytes[0]) << " pc " << hex(vm.pc);
        return vm.pc == next + 0x10;
    }
    // The two bytes a call left on the stack, as an address (low byte pushed first).
    static int pushed() {
        const int sp = sfrget(reg::SP);
        return vm.ram[sp - 1] | (vm.ram[sp] << 8);
    }
};

TEST_F(InsnFlow, BzBnz) {
    for (int a : {0x00, 0x01, 0x80}) {
        set_acc(a);
        EXPECT_EQ(taken({0x80, 0x10}), a == 0) << "bz acc " << hex(a);
        EXPECT_EQ(taken({0x90, 0x10}), a != 0) << "bnz acc " << hex(a);
    }
}

// BE/BNE #i8: ACC against i8. d9 forms: ACC against the operand. [Ri] forms: the operand
// against i8. CY = left < right (unsigned) whether or not the branch is taken.
TEST_F(InsnFlow, CompareAndBranchInEveryForm) {
    const std::pair<int, int> pairs[] = {{0x10, 0x20}, {0x10, 0x10}, {0x10, 0x05},
                                         {0x00, 0xFF}, {0xFF, 0x00}, {0x7F, 0x80}};
    for (int hi : {0x3, 0x4}) {
        for (Where w : all_forms) {
            for (auto [left, right] : pairs) {
                for (int cy : {0, 1}) {
                    SetUp();
                    const int keep = AC | OV | 0x20 | PSW_IND;
                    sfrset(reg::PSW, keep | (cy ? CY : 0));
                    std::vector<int> bytes;
                    if (w == Where::IndR1 || w == Where::IndR3) {
                        bytes = operand(w, hi, left, {right, 0x10});
                    } else {
                        set_acc(left);
                        bytes = operand(w, hi, right, {0x10});
                    }
                    const std::string what = opname(bytes[0]) + " " + where_name(w) + " " +
                                             hex(left) + " vs " + hex(right);
                    const bool eq = left == right;
                    ASSERT_EQ(taken(bytes), hi == 0x3 ? eq : !eq) << what;
                    ASSERT_EQ(psw(), keep | (left < right ? CY : 0)) << what;
                }
            }
        }
    }
}

TEST_F(InsnFlow, BpBnBpcOnEveryBitAndBothD9Halves) {
    for (int high = 0; high < 2; high++) {
        const int x = high ? reg::B : 0x030;  // RAM bank 1 after reset
        const int d9 = x & 0xFF, h = high ? 0x10 : 0;
        for (int b = 0; b < 8; b++) {
            for (int v : {1 << b, 0xFF ^ (1 << b)}) {
                const bool set = v & (1 << b);
                const std::string what =
                    " d9 " + hex(x) + " bit " + std::to_string(b) + " of " + hex(v);
                writemem(x, v);
                EXPECT_EQ(taken({0x68 | h | b, d9, 0x10}), set) << "bp" << what;
                EXPECT_EQ(taken({0x88 | h | b, d9, 0x10}), !set) << "bn" << what;
                EXPECT_EQ(readmem(x), v) << what;
                EXPECT_EQ(taken({0x48 | h | b, d9, 0x10}), set) << "bpc" << what;
                EXPECT_EQ(readmem(x), v & ~(1 << b)) << "bpc" << what;
            }
        }
    }
}

TEST_F(InsnFlow, DbnzDirectAndIndirect) {
    struct {
        int v, after;
        bool taken;
    } cases[] = {{0x00, 0xFF, true}, {0x01, 0x00, false}, {0x02, 0x01, true}};
    for (auto c : cases) {
        for (Where w : all_memory_forms) {
            SetUp();
            sfrset(reg::PSW, PSW_IND);
            const std::vector<int> bytes = operand(w, 0x5, c.v, {0x10});
            EXPECT_EQ(taken(bytes), c.taken)
                << opname(bytes[0]) << " " << where_name(w) << " of " << hex(c.v);
            EXPECT_EQ(readmem(where_addr(w)), c.after) << opname(bytes[0]) << " of " << hex(c.v);
            EXPECT_EQ(psw(), PSW_IND);
        }
    }
}

TEST_F(InsnFlow, BrBrfCallrCountFromTheSamePlace) {
    EXPECT_EQ(run(0x100, {0x01, 0x05}), 2);
    EXPECT_EQ(vm.pc, 0x107);
    EXPECT_EQ(run(0x100, {0x11, 0x05, 0x00}), 4);
    EXPECT_EQ(vm.pc, 0x107);
    EXPECT_EQ(run(0x100, {0x10, 0x05, 0x00}), 4);
    EXPECT_EQ(vm.pc, 0x107);
    EXPECT_EQ(pushed(), 0x103);
    EXPECT_EQ(sfrget(reg::SP), 0x81);

    run(0x100, {0x01, 0xFE});  // BR to itself
    EXPECT_EQ(vm.pc, 0x100);
    run(0x100, {0x11, 0xFE, 0xFF});  // BRF -2 as well
    EXPECT_EQ(vm.pc, 0x100);
    run(0x100, {0x11, 0x34, 0x12});  // r16 low byte first
    EXPECT_EQ(vm.pc, 0x1336);
}

TEST_F(InsnFlow, RelativeTargetsWrapAt16Bits) {
    struct {
        int at;
        std::vector<int> bytes;
        int target;
    } cases[] = {
        {0x0000, {0x01, 0x80}, 0xFF82},        // BR backwards past 0
        {0xFFFE, {0x01, 0x05}, 0x0005},        // BR whose next is 0x0000
        {0xFFF0, {0x11, 0x20, 0x00}, 0x0012},  // BRF
        {0xFFF0, {0x10, 0x20, 0x00}, 0x0012},  // CALLR
        {0x0010, {0x80, 0x90}, 0xFFA2},        // BZ (ACC 0)
        {0xFFFE, {0x90, 0x10}, 0x0000},        // BNZ not taken steps over its r8 at 0xFFFF
    };
    for (const auto& c : cases) {
        SetUp();
        run(c.at, c.bytes);
        EXPECT_EQ(vm.pc, c.target) << opname(c.bytes[0]) << " at " << hex(c.at);
    }
    // The r8 byte itself at 0x0000.
    set_acc(0);
    run(0xFFFF, {0x80, 0x04});
    EXPECT_EQ(vm.pc, 0x0005);
}

TEST_F(InsnFlow, CallAndJmpStayInThePageOfTheNextInstruction) {
    EXPECT_EQ(run(0x0FFE, {0x08, 0x34}), 2);  // CALL in the last two bytes of a page
    EXPECT_EQ(vm.pc, 0x1034);
    EXPECT_EQ(sfrget(reg::SP), 0x81);
    EXPECT_EQ(vm.ram[0x80], 0x00);  // low byte first
    EXPECT_EQ(vm.ram[0x81], 0x10);

    struct {
        int at;
        std::vector<int> bytes;
        int target;
    } cases[] = {
        {0x5000, {0x1F, 0xAB}, 0x5FAB},  // CALL: opcode bit 4 is a12 bit 11, bits 2-0 bits 10-8
        {0x5000, {0x0A, 0xAB}, 0x52AB},  //
        {0x7123, {0x2D, 0x01}, 0x7501},  // JMP
        {0x7123, {0x3B, 0xFF}, 0x7BFF},  //
        {0x1FFE, {0x28, 0x00}, 0x2000},  // JMP from the last two bytes of a page
        {0xFFFE, {0x38, 0x12}, 0x0812},  // next is 0x0000: page 0
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(run(c.at, c.bytes), 2) << opname(c.bytes[0]);
        EXPECT_EQ(vm.pc, c.target) << opname(c.bytes[0]) << " at " << hex(c.at);
        const bool call = c.bytes[0] < 0x20;
        EXPECT_EQ(sfrget(reg::SP), call ? 0x81 : 0x7F) << opname(c.bytes[0]);
        if (call) {
            EXPECT_EQ(pushed(), (c.at + 2) & 0xFFFF);
        }
    }
}

TEST_F(InsnFlow, FarTransfersTakeA16HighByteFirstAndWrap) {
    EXPECT_EQ(run(0xFFFE, {0x21, 0x12, 0x34}), 2);  // JMPF: 0x12 at 0xFFFF, 0x34 at 0x0000
    EXPECT_EQ(vm.pc, 0x1234);

    EXPECT_EQ(run(0xFFFE, {0x20, 0xAB, 0xCD}), 2);  // CALLF
    EXPECT_EQ(vm.pc, 0xABCD);
    EXPECT_EQ(pushed(), 0x0001);

    // Any operand fetch wraps: LD d9 at 0xFFFF takes its d9 byte from 0x0000.
    vm.ram[0x130] = 0x66;
    run(0xFFFF, {0x02, 0x30});
    EXPECT_EQ(acc(), 0x66);
    EXPECT_EQ(vm.pc, 0x0001);
}

TEST_F(InsnFlow, ReturnsPopHighByteFirst) {
    run(0x1234, {0x20, 0x40, 0x00});  // CALLF 0x4000
    EXPECT_EQ(run(0x4000, {0xA0}), 2);
    EXPECT_EQ(vm.pc, 0x1237);
    EXPECT_EQ(sfrget(reg::SP), 0x7F);

    // An interrupt frame (low byte pushed first, as the loop does) returns the same way.
    push(0xEF);
    push(0xBE);
    vm.imask = 1;
    EXPECT_EQ(run(0x4000, {0xB0}), 2);
    EXPECT_EQ(vm.pc, 0xBEEF);
    EXPECT_EQ(vm.imask, 0);

    // A stray RETI goes below zero.
    push(0x00);
    push(0x30);
    run(0x4000, {0xB0});
    EXPECT_EQ(vm.imask, -1);
    EXPECT_EQ(vm.pc, 0x3000);

    // ... but stops at the floor, where interrupts stay locked out and a state still loads.
    vm.imask = IMASK_FLOOR;
    push(0x00);
    push(0x30);
    run(0x4000, {0xB0});
    EXPECT_EQ(vm.imask, IMASK_FLOOR);
    EXPECT_EQ(vm.pc, 0x3000);
    uint8_t snap[SNAPSHOT_SIZE];
    ASSERT_TRUE(save_snapshot(snap, sizeof snap));
    EXPECT_EQ(load_snapshot(snap, sizeof snap).fault, SnapshotFault::NONE);
}

TEST_F(InsnFlow, NopDoesNothing) {
    Machine before = vm;
    EXPECT_EQ(run({0x00}), 1);
    EXPECT_EQ(vm.pc, AT + 1);
    before.pc = AT + 1;
    EXPECT_EQ(std::memcmp(before.ram, vm.ram, sizeof vm.ram), 0);
    EXPECT_EQ(std::memcmp(before.sfr, vm.sfr, sizeof vm.sfr), 0);
}

}  // namespace
