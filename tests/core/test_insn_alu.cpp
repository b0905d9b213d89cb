// Results and flags of the data moves, arithmetic, logic, rotates, MUL/DIV and the table and
// flash loads, in every operand form each one has.
#include <tuple>
#include <utility>

#include "test_insn.h"

namespace {

using namespace psw;

class InsnAlu : public Insn {};

// ---- ADD, ADDC, SUB, SUBC ----

struct ArithCase {
    int hi;  // 8 ADD, 9 ADDC, A SUB, B SUBC
    int acc, m, cy;
    int result, flags;  // CY, AC, OV after
};

constexpr ArithCase arith_cases[] = {
    {0x8, 0x7F, 0x01, 0, 0x80, AC | OV},
    {0x8, 0xFF, 0x01, 0, 0x00, CY | AC},
    {0x8, 0x80, 0x80, 0, 0x00, CY | OV},
    {0x8, 0x12, 0x34, 1, 0x46, 0},  // ADD ignores CY
    {0x8, 0x00, 0x00, 0, 0x00, 0},
    {0x9, 0x0F, 0x00, 1, 0x10, AC},
    {0x9, 0xFF, 0x00, 1, 0x00, CY | AC},
    {0x9, 0x7F, 0x00, 1, 0x80, AC | OV},  // the carry in alone overflows
    {0x9, 0x10, 0x20, 0, 0x30, 0},
    {0x9, 0x80, 0x7F, 1, 0x00, CY | AC},  // unlike signs never overflow
    {0xA, 0x80, 0x01, 0, 0x7F, AC},       // signed overflow, and still OV = 0
    {0xA, 0x00, 0x01, 0, 0xFF, CY | AC},
    {0xA, 0x7F, 0xFF, 0, 0x80, CY},  // signed overflow again, no OV
    {0xA, 0x10, 0x10, 1, 0x00, 0},   // SUB ignores CY
    {0xA, 0x35, 0x12, 0, 0x23, 0},
    {0xB, 0x10, 0x0F, 1, 0x00, AC},
    {0xB, 0x00, 0x00, 1, 0xFF, CY | AC},
    {0xB, 0x05, 0x03, 0, 0x02, 0},
    {0xB, 0x05, 0x04, 1, 0x00, 0},
    {0xB, 0x80, 0x00, 1, 0x7F, AC},
};

TEST_F(InsnAlu, AddSubFlagsInEveryForm) {
    for (const ArithCase& c : arith_cases) {
        for (Where w : all_forms) {
            SetUp();
            // Stale AC and OV must go; bit 5 and the bank bits must stay.
            const int keep = 0x20 | PSW_IND;
            sfrset(reg::PSW, keep | AC | OV | (c.cy ? CY : 0));
            set_acc(c.acc);
            const std::vector<int> bytes = operand(w, c.hi, c.m);
            const int op = bytes[0];
            const int cycles = run(bytes);
            const std::string what = opname(op) + " " + where_name(w) + " acc " + hex(c.acc) +
                                     " m " + hex(c.m) + " cy " + std::to_string(c.cy);
            ASSERT_EQ(acc(), c.result) << what;
            ASSERT_EQ(psw(), keep | c.flags | vm.parity[c.result]) << what;
            ASSERT_EQ(cycles, 1) << what;
            ASSERT_EQ(vm.pc, AT + static_cast<int>(bytes.size())) << what;
            if (w != Where::Imm) {
                ASSERT_EQ(readmem(where_addr(w)), c.m) << what;
            }
        }
    }
}

// ---- AND, OR, XOR ----

TEST_F(InsnAlu, LogicLeavesFlagsButParity) {
    struct {
        int hi, result;
    } cases[] = {{0xE, 0xCA & 0x5F}, {0xD, 0xCA | 0x5F}, {0xF, 0xCA ^ 0x5F}};
    for (auto c : cases) {
        for (Where w : all_forms) {
            SetUp();
            const int flags = CY | AC | OV | 0x20 | PSW_IND;
            sfrset(reg::PSW, flags);
            set_acc(0xCA);
            const std::vector<int> bytes = operand(w, c.hi, 0x5F);
            ASSERT_EQ(run(bytes), 1) << opname(bytes[0]) << " " << where_name(w);
            ASSERT_EQ(acc(), c.result) << opname(bytes[0]) << " " << where_name(w);
            ASSERT_EQ(psw(), flags | vm.parity[c.result])
                << opname(bytes[0]) << " " << where_name(w);
        }
    }
}

// ---- LD, ST, MOV, XCH, INC, DEC ----

TEST_F(InsnAlu, DataMovesInEveryMemoryForm) {
    for (Where w : all_memory_forms) {
        const std::string f = where_name(w);
        const int x = where_addr(w);

        SetUp();
        sfrset(reg::PSW, PSW_IND);
        run(operand(w, 0x0, 0x81));  // LD
        EXPECT_EQ(acc(), 0x81) << "ld " << f;
        EXPECT_EQ(psw(), PSW_IND | 0) << "ld " << f;  // even parity

        SetUp();
        sfrset(reg::PSW, PSW_IND);
        set_acc(0x3C);
        run(operand(w, 0x1, 0x00));  // ST
        EXPECT_EQ(readmem(x), 0x3C) << "st " << f;

        SetUp();
        sfrset(reg::PSW, PSW_IND);
        std::vector<int> mov = operand(w, 0x2, 0x00, {0x5A});  // MOV #i8: d9 first, then i8
        EXPECT_EQ(run(mov), w == Where::RamD9 || w == Where::SfrD9 ? 2 : 1) << "mov " << f;
        EXPECT_EQ(readmem(x), 0x5A) << "mov " << f;
        EXPECT_EQ(vm.pc, AT + static_cast<int>(mov.size())) << "mov " << f;

        SetUp();
        sfrset(reg::PSW, PSW_IND);
        set_acc(0x11);
        run(operand(w, 0xC, 0x22));  // XCH
        EXPECT_EQ(acc(), 0x22) << "xch " << f;
        EXPECT_EQ(readmem(x), 0x11) << "xch " << f;
        EXPECT_EQ(psw(), PSW_IND | vm.parity[0x22]) << "xch " << f;

        // INC and DEC wrap and leave PSW alone.
        for (auto [hi, m, want] : {std::tuple{0x6, 0xFF, 0x00}, std::tuple{0x7, 0x00, 0xFF},
                                   std::tuple{0x6, 0x41, 0x42}, std::tuple{0x7, 0x41, 0x40}}) {
            SetUp();
            const int flags = CY | AC | OV | PSW_IND;
            sfrset(reg::PSW, flags);
            std::vector<int> bytes = operand(w, hi, m);
            EXPECT_EQ(run(bytes), 1) << opname(bytes[0]) << " " << f;
            EXPECT_EQ(readmem(x), want) << opname(bytes[0]) << " " << f << " of " << hex(m);
            EXPECT_EQ(psw(), flags) << opname(bytes[0]) << " " << f;
        }
    }
}

TEST_F(InsnAlu, IncDecOfAccKeepParity) {
    sfrset(reg::PSW, 0x00);
    set_acc(0x00);
    run({0x63, 0x00});  // INC ACC
    EXPECT_EQ(acc(), 0x01);
    EXPECT_EQ(psw(), P);
    run({0x73, 0x00});  // DEC ACC
    EXPECT_EQ(psw(), 0x00);
}

TEST_F(InsnAlu, IndirectReachesEveryBankAndBothHalves) {
    // [R0]/[R1] point into RAM (of the bank RAMBK0 selects); [R2]/[R3] into 0x100-0x1FF.
    for (int rambank = 0; rambank < 2; rambank++) {
        for (int irbk = 0; irbk < 4; irbk++) {
            for (int i = 0; i < 4; i++) {
                SetUp();
                const int p = (irbk << 3) | (rambank << 1);
                sfrset(reg::PSW, p);
                const int ptr = i < 2 ? 0x40 + 4 * irbk + i : reg::TRL - 0x100 + (i & 1);
                vm.ram[256 * rambank + 4 * irbk + i] = static_cast<uint8_t>(ptr);
                const int target = i < 2 ? ptr : 0x100 + ptr;
                const int v = 0x90 + 8 * irbk + i;
                writemem(target, v);
                const int op = 0x04 | i;  // LD [Ri]
                run({op});
                ASSERT_EQ(acc(), v) << opname(op) << " PSW " << hex(p);
            }
        }
    }
    // [R2] holding 0 is ACC itself: INC [R2].
    sfrset(reg::PSW, 0x00);
    vm.ram[2] = 0x00;
    set_acc(0x41);
    run({0x66});
    EXPECT_EQ(acc(), 0x42);
    // Bank 3 takes R1 from RAM address 0x0D.
    sfrset(reg::PSW, 0x18);
    vm.ram[0x0D] = 0x77;
    vm.ram[0x77] = 0x5E;
    run({0x05});
    EXPECT_EQ(acc(), 0x5E);
}

// ---- Rotates ----

TEST_F(InsnAlu, Rotates) {
    struct {
        int op, acc, cy, want, cy_after;
    } cases[] = {
        {0xE0, 0x81, 0, 0x03, 0}, {0xE0, 0x81, 1, 0x03, 1},  // ROL keeps CY
        {0xC0, 0x01, 0, 0x80, 0}, {0xC0, 0x02, 1, 0x01, 1},  // ROR keeps CY
        {0xF0, 0x80, 0, 0x00, 1}, {0xF0, 0x01, 1, 0x03, 0},  // ROLC
        {0xD0, 0x00, 1, 0x80, 0}, {0xD0, 0x01, 0, 0x00, 1},  // RORC
        {0xD0, 0x03, 1, 0x81, 1},
    };
    for (auto c : cases) {
        SetUp();
        const int rest = AC | OV | 0x20;
        sfrset(reg::PSW, rest | (c.cy ? CY : 0));
        set_acc(c.acc);
        ASSERT_EQ(run({c.op}), 1) << opname(c.op);
        ASSERT_EQ(acc(), c.want) << opname(c.op) << " of " << hex(c.acc);
        // PSW is written before ACC, so P follows the new ACC.
        ASSERT_EQ(psw(), rest | (c.cy_after ? CY : 0) | vm.parity[c.want])
            << opname(c.op) << " of " << hex(c.acc) << " cy " << c.cy;
    }
}

// ---- MUL, DIV ----

TEST_F(InsnAlu, MulAndDiv) {
    struct {
        int op, acc, c, b;
        int want_acc, want_c, want_b, ov;
    } cases[] = {
        {0x30, 0x12, 0x34, 0x56, 0x1D, 0x78, 0x06, 1},  // 24-bit product, high byte in B
        {0x30, 0x00, 0x02, 0x03, 0x00, 0x06, 0x00, 0},
        {0x30, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0},
        {0x30, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0},  // exactly 0x100: no OV
        {0x30, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x00, 0},  // 0xFFFF: still no OV
        {0x30, 0x80, 0x00, 0x02, 0x00, 0x00, 0x01, 1},  // 0x10000
        {0x40, 0x12, 0x34, 0x10, 0x01, 0x23, 0x04, 0},
        {0x40, 0x00, 0x10, 0x04, 0x00, 0x04, 0x00, 1},  // exact: OV
        {0x40, 0x12, 0x34, 0x00, 0xFF, 0x34, 0x00, 1},  // zero divisor
        {0x40, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 1},
        {0x40, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x00, 1},
        {0x40, 0x00, 0x05, 0x07, 0x00, 0x00, 0x05, 0},  // quotient 0
    };
    for (auto c : cases) {
        for (int ac = 0; ac < 2; ac++) {
            SetUp();
            // CY goes to 0, AC stays, OV follows the result.
            const int keep = 0x20 | PSW_IND | (ac ? AC : 0);
            sfrset(reg::PSW, keep | CY | (c.ov ? 0 : OV));
            set_acc(c.acc);
            sfrset(reg::C, c.c);
            sfrset(reg::B, c.b);
            const std::string what =
                opname(c.op) + " acc " + hex(c.acc) + " c " + hex(c.c) + " b " + hex(c.b);
            ASSERT_EQ(run({c.op}), 7) << what;
            ASSERT_EQ(acc(), c.want_acc) << what;
            ASSERT_EQ(sfrget(reg::C), c.want_c) << what;
            ASSERT_EQ(sfrget(reg::B), c.want_b) << what;
            ASSERT_EQ(psw(), keep | (c.ov ? OV : 0) | vm.parity[c.want_acc]) << what;
        }
    }
}

// ---- PUSH, POP ----

TEST_F(InsnAlu, PushAndPopUseBank0StackAndBothD9Halves) {
    sfrset(reg::PSW, 0x02);  // RAM bank 1 for d9, the stack stays in bank 0
    sfrset(reg::B, 0x5B);
    EXPECT_EQ(run({0x61, 0x02}), 2);  // PUSH B
    EXPECT_EQ(sfrget(reg::SP), 0x80);
    EXPECT_EQ(vm.ram[0x80], 0x5B);
    vm.ram[0x130] = 0xC3;
    run({0x60, 0x30});  // PUSH 0x30 (bank 1)
    EXPECT_EQ(vm.ram[0x81], 0xC3);
    EXPECT_EQ(run({0x70, 0x40}), 2);  // POP 0x40
    EXPECT_EQ(vm.ram[0x140], 0xC3);
    EXPECT_EQ(vm.ram[0x040], 0x00);
    run({0x71, 0x00});  // POP ACC
    EXPECT_EQ(acc(), 0x5B);
    EXPECT_EQ(psw(), 0x02 | vm.parity[0x5B]);
    EXPECT_EQ(sfrget(reg::SP), 0x7F);
}

// ---- LDC, LDF, STF ----

TEST_F(InsnAlu, LdcWrapsAt16BitsAndReadsProgramMemoryInUse) {
    set_acc(0x10);
    sfrset(reg::TRH, 0xFF);
    sfrset(reg::TRL, 0xF8);
    vm.flash[0x0008] = 0x9C;
    vm.flash[0x10008] = 0x11;  // the upper half is not program memory
    EXPECT_EQ(run({0xC1}), 2);
    EXPECT_EQ(acc(), 0x9C);

    vm.rom = vm.bios;
    vm.bios[0x1234 + 0x56] = 0xA5;
    vm.bios[AT] = 0xC1;
    vm.pc = AT;
    set_acc(0x56);
    sfrset(reg::TRH, 0x12);
    sfrset(reg::TRL, 0x34);
    exec_insn();
    EXPECT_EQ(acc(), 0xA5);
}

TEST_F(InsnAlu, LdfAndStfReduceTheAddressTo128KiB) {
    sfrset(reg::TRH, 0x12);
    sfrset(reg::TRL, 0x34);
    vm.flash[0x01234] = 0x11;
    vm.flash[0x11234] = 0x22;
    for (auto [fpr, want] : {std::pair{0x03, 0x22}, std::pair{0x00, 0x11}, std::pair{0xFF, 0x22},
                             std::pair{0xFE, 0x11}}) {
        set_acc(0);
        sfrset(reg::FPR, fpr);
        EXPECT_EQ(run({0x50}), 2) << "fpr " << hex(fpr);
        EXPECT_EQ(acc(), want) << "ldf fpr " << hex(fpr);
    }

    // STF: FPR bit 1 set writes nothing; otherwise bit 0 picks the half.
    for (auto [fpr, addr] : {std::pair{0x01, 0x11234}, std::pair{0x00, 0x01234},
                             std::pair{0xFD, 0x11234}, std::pair{0x02, -1}, std::pair{0x03, -1}}) {
        vm.flash[0x01234] = 0x11;
        vm.flash[0x11234] = 0x22;
        set_acc(0xE7);
        sfrset(reg::FPR, fpr);
        EXPECT_EQ(run({0x51}), 2) << "stf fpr " << hex(fpr);
        EXPECT_EQ(vm.flash[0x01234], addr == 0x01234 ? 0xE7 : 0x11) << "stf fpr " << hex(fpr);
        EXPECT_EQ(vm.flash[0x11234], addr == 0x11234 ? 0xE7 : 0x22) << "stf fpr " << hex(fpr);
        EXPECT_EQ(acc(), 0xE7);
    }
}

}  // namespace
