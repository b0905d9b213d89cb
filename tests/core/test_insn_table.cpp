// Every opcode: mnemonic, length and cycle count against the grid, and how far exec_insn moves
// pc for the instruction run straight through.
#include "test_insn.h"

namespace {

struct Cell {
    const char* mnemonic;
    int length, cycles;
};

// Rows: high nibble. Columns: low nibble 0, 1, 2-3 (d9), 4-7 ([Ri]), 8-F.
constexpr Cell grid[16][5] = {
    /*0*/ {{"nop", 1, 1}, {"br", 2, 2}, {"ld", 2, 1}, {"ld", 1, 1}, {"call", 2, 2}},
    /*1*/ {{"callr", 3, 4}, {"brf", 3, 4}, {"st", 2, 1}, {"st", 1, 1}, {"call", 2, 2}},
    /*2*/ {{"callf", 3, 2}, {"jmpf", 3, 2}, {"mov", 3, 2}, {"mov", 2, 1}, {"jmp", 2, 2}},
    /*3*/ {{"mul", 1, 7}, {"be", 3, 2}, {"be", 3, 2}, {"be", 3, 2}, {"jmp", 2, 2}},
    /*4*/ {{"div", 1, 7}, {"bne", 3, 2}, {"bne", 3, 2}, {"bne", 3, 2}, {"bpc", 3, 2}},
    /*5*/ {{"ldf", 1, 2}, {"stf", 1, 2}, {"dbnz", 3, 2}, {"dbnz", 2, 2}, {"bpc", 3, 2}},
    /*6*/ {{"push", 2, 2}, {"push", 2, 2}, {"inc", 2, 1}, {"inc", 1, 1}, {"bp", 3, 2}},
    /*7*/ {{"pop", 2, 2}, {"pop", 2, 2}, {"dec", 2, 1}, {"dec", 1, 1}, {"bp", 3, 2}},
    /*8*/ {{"bz", 2, 2}, {"add", 2, 1}, {"add", 2, 1}, {"add", 1, 1}, {"bn", 3, 2}},
    /*9*/ {{"bnz", 2, 2}, {"addc", 2, 1}, {"addc", 2, 1}, {"addc", 1, 1}, {"bn", 3, 2}},
    /*A*/ {{"ret", 1, 2}, {"sub", 2, 1}, {"sub", 2, 1}, {"sub", 1, 1}, {"not1", 2, 1}},
    /*B*/ {{"reti", 1, 2}, {"subc", 2, 1}, {"subc", 2, 1}, {"subc", 1, 1}, {"not1", 2, 1}},
    /*C*/ {{"ror", 1, 1}, {"ldc", 1, 2}, {"xch", 2, 1}, {"xch", 1, 1}, {"clr1", 2, 1}},
    /*D*/ {{"rorc", 1, 1}, {"or", 2, 1}, {"or", 2, 1}, {"or", 1, 1}, {"clr1", 2, 1}},
    /*E*/ {{"rol", 1, 1}, {"and", 2, 1}, {"and", 2, 1}, {"and", 1, 1}, {"set1", 2, 1}},
    /*F*/ {{"rolc", 1, 1}, {"xor", 2, 1}, {"xor", 2, 1}, {"xor", 1, 1}, {"set1", 2, 1}},
};

const Cell& cell(int op) {
    const int lo = op & 0x0F;
    return grid[op >> 4][lo == 0 ? 0 : lo == 1 ? 1 : lo < 4 ? 2 : lo < 8 ? 3 : 4];
}

class InsnTable : public Insn {};

TEST_F(InsnTable, OptableMatchesGrid) {
    for (int op = 0; op < 256; op++) {
        const Cell& c = cell(op);
        const OpInfo& o = optable[op];
        ASSERT_STREQ(o.mnemonic, c.mnemonic) << "opcode " << hex(op);
        ASSERT_EQ(o.length, c.length) << opname(op);
        ASSERT_EQ(o.cycles, c.cycles) << opname(op);
    }
}

// Zero operands make every conditional branch land on the next instruction, taken (r8 = 0) or
// not. Jumps, calls and returns get a target that is the next instruction.
TEST_F(InsnTable, EveryOpcodeMovesPcByItsLengthAndCountsItsCycles) {
    for (int op = 0; op < 256; op++) {
        SetUp();
        sfrset(reg::PSW, 0x00);
        int at = 0x2000;
        std::vector<int> bytes = {op, 0, 0};
        const int lo = op & 0x0F;
        const int len = cell(op).length;
        if (op == 0x10 || op == 0x11) {  // CALLR, BRF: at + 2 + 1
            bytes = {op, 0x01, 0x00};
        } else if (op == 0x20 || op == 0x21) {  // CALLF, JMPF
            bytes = {op, (at + 3) >> 8, (at + 3) & 0xFF};
        } else if (lo >= 8 && op < 0x40) {  // CALL, JMP: put the next instruction on a12
            const int a12 = ((op & 0x10) << 7) | ((op & 7) << 8) | 0x40;
            at = 0x3000 | (a12 - 2);
            bytes = {op, 0x40};
        } else if (op == 0xA0 || op == 0xB0) {  // RET, RETI
            push((at + 1) & 0xFF);
            push((at + 1) >> 8);
        }
        const int cycles = run(at, bytes);
        ASSERT_EQ(vm.pc, at + len) << opname(op) << " at " << hex(at);
        ASSERT_EQ(cycles, cell(op).cycles) << opname(op);
    }
}

}  // namespace
