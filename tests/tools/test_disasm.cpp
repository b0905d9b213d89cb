// The disassembler's text for every operand form, at the edges where targets wrap or change
// page, in the exact syntax the assembler reads back.
#include <gtest/gtest.h>

#include "cpu.h"
#include "disasm.h"

namespace {

struct Case {
    uint16_t pc;
    uint8_t b[3];
    const char* text;
};

const Case cases[] = {
    // No operands.
    {0x0000, {0x00}, "nop"},
    {0x0000, {0x30}, "mul"},
    {0x0000, {0x40}, "div"},
    {0x0000, {0x50}, "ldf"},
    {0x0000, {0x51}, "stf"},
    {0x0000, {0xA0}, "ret"},
    {0x0000, {0xB0}, "reti"},
    {0x0000, {0xC1}, "ldc"},
    {0x0000, {0xF0}, "rolc"},
    // r8 counts from the next instruction and wraps at 16 bits.
    {0x0100, {0x01, 0x05}, "br $0107"},
    {0x0100, {0x01, 0xFE}, "br $0100"},
    {0xFFFE, {0x01, 0x05}, "br $0005"},
    {0x0000, {0x01, 0x80}, "br $ff82"},
    {0x0200, {0x80, 0x10}, "bz $0212"},
    {0x0200, {0x90, 0xF0}, "bnz $01f2"},
    // r16 counts from the opcode + 2, one short of the next instruction.
    {0x0100, {0x11, 0x05, 0x00}, "brf $0107"},
    {0x0100, {0x10, 0xFF, 0xFF}, "callr $0101"},
    {0xF000, {0x11, 0x00, 0x20}, "brf $1002"},
    // a16: high byte first.
    {0x0000, {0x21, 0x01, 0x30}, "jmpf $0130"},
    {0x0000, {0x20, 0x08, 0x34}, "callf $0834"},
    // a12: opcode bits 4 and 2-0, in the page of the next instruction.
    {0x0000, {0x08, 0x34}, "call $0034"},
    {0x0FFE, {0x08, 0x34}, "call $1034"},
    {0x0000, {0x1F, 0xFF}, "call $0fff"},
    {0x2000, {0x2A, 0x10}, "jmp $2210"},
    {0x5000, {0x38, 0x00}, "jmp $5800"},
    // Immediates.
    {0x0000, {0x81, 0x0F}, "add #$0f"},
    {0x0000, {0x91, 0x00}, "addc #$00"},
    {0x0000, {0xA1, 0xFF}, "sub #$ff"},
    {0x0000, {0xB1, 0x10}, "subc #$10"},
    {0x0000, {0xD1, 0x80}, "or #$80"},
    {0x0000, {0xE1, 0x7F}, "and #$7f"},
    {0x0000, {0xF1, 0x01}, "xor #$01"},
    // d9: names where the address has one, else three hex digits; bit 8 from opcode bit 0.
    {0x0000, {0x02, 0x7F}, "ld $07f"},
    {0x0000, {0x02, 0x00}, "ld $000"},
    {0x0000, {0x03, 0x00}, "ld acc"},
    {0x0000, {0x03, 0x66}, "ld vtrbf"},
    {0x0000, {0x03, 0x7F}, "ld btcr"},
    {0x0000, {0x03, 0x80}, "ld $180"},
    {0x0000, {0x03, 0xFF}, "ld $1ff"},
    {0x0000, {0x03, 0x0F}, "ld $10f"},
    {0x0000, {0x13, 0x10}, "st t0con"},
    {0x0000, {0x62, 0x10}, "inc $010"},
    {0x0000, {0x73, 0x02}, "dec b"},
    {0x0000, {0xC3, 0x03}, "xch c"},
    {0x0000, {0x83, 0x01}, "add psw"},
    {0x0000, {0x60, 0x00}, "push $000"},
    {0x0000, {0x61, 0x00}, "push acc"},
    {0x0000, {0x71, 0x01}, "pop psw"},
    {0x0000, {0x70, 0x10}, "pop $010"},
    // Indirect.
    {0x0000, {0x04}, "ld @r0"},
    {0x0000, {0x17}, "st @r3"},
    {0x0000, {0x65}, "inc @r1"},
    {0x0000, {0xF6}, "xor @r2"},
    // mov: the immediate is the second byte after the d9 byte.
    {0x0000, {0x23, 0x00, 0x12}, "mov #$12, acc"},
    {0x0000, {0x22, 0x7E, 0xFF}, "mov #$ff, $07e"},
    {0x0000, {0x25, 0x12}, "mov #$12, @r1"},
    // Compare and branch.
    {0x0102, {0x31, 0x12, 0x00}, "be #$12, $0105"},
    {0x0102, {0x41, 0x12, 0x00}, "bne #$12, $0105"},
    {0x0102, {0x33, 0x02, 0x00}, "be b, $0105"},
    {0x0102, {0x42, 0x20, 0x00}, "bne $020, $0105"},
    {0x0102, {0x36, 0x12, 0x00}, "be @r2, #$12, $0105"},
    {0x0200, {0x47, 0x80, 0xFD}, "bne @r3, #$80, $0200"},
    {0x0102, {0x53, 0x02, 0x00}, "dbnz b, $0105"},
    {0x0103, {0x54, 0x00}, "dbnz @r0, $0105"},
    {0x0100, {0x57, 0xFE}, "dbnz @r3, $0100"},
    // Bit branches: d9 bit 8 from opcode bit 4, the bit from bits 2-0.
    {0x01FD, {0x5F, 0x01, 0x00}, "bpc psw, 7, $0200"},
    {0x0000, {0x48, 0x7F, 0x00}, "bpc $07f, 0, $0003"},
    {0x0000, {0x6B, 0x4C, 0x02}, "bp $04c, 3, $0005"},
    {0x0000, {0x7B, 0x4C, 0x02}, "bp p3, 3, $0005"},
    {0x0010, {0x9C, 0x00, 0xF0}, "bn acc, 4, $0003"},
    // Bit operations.
    {0x0000, {0xF9, 0x4E}, "set1 p3int, 1"},
    {0x0000, {0xE9, 0x4E}, "set1 $04e, 1"},
    {0x0000, {0xC8, 0x00}, "clr1 $000, 0"},
    {0x0000, {0xDF, 0x01}, "clr1 psw, 7"},
    {0x0000, {0xBD, 0x0E}, "not1 ocr, 5"},
};

TEST(Disasm, TextOfEachForm) {
    for (const Case& c : cases)
        EXPECT_EQ(disassemble(c.pc, c.b), c.text)
            << "opcode " << std::hex << int{c.b[0]} << " at " << c.pc;
}

// Every opcode: its own mnemonic first, and as many operands as its form has.
TEST(Disasm, EveryOpcodeHasItsMnemonicAndOperandCount) {
    auto operands = [](Form f) {
        switch (f) {
            case Form::None: return 0;
            case Form::R8:
            case Form::R16:
            case Form::A16:
            case Form::A12:
            case Form::Imm:
            case Form::D9:
            case Form::Ind: return 1;
            case Form::ImmD9:
            case Form::ImmInd:
            case Form::ImmR8:
            case Form::D9R8:
            case Form::IndR8:
            case Form::D9Bit: return 2;
            case Form::IndImmR8:
            case Form::D9BitR8: return 3;
        }
        return -1;
    };
    for (int op = 0; op < 256; op++) {
        const uint8_t b[3] = {static_cast<uint8_t>(op), 0x45, 0x67};
        const std::string t = disassemble(0x1234, b);
        const OpInfo& info = optable[static_cast<size_t>(op)];
        const std::string m = info.mnemonic;
        ASSERT_EQ(t.compare(0, m.size(), m), 0) << t;
        const int n = operands(info.form);
        int commas = 0;
        for (char ch : t) commas += ch == ',';
        if (n == 0)
            EXPECT_EQ(t, m);
        else
            EXPECT_EQ(t.substr(m.size(), 1), " ") << t;
        EXPECT_EQ(commas, n > 0 ? n - 1 : 0) << t;
        EXPECT_EQ(t.find(", ,"), std::string::npos) << t;
    }
}

}  // namespace
