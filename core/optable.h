// The opcode grid: mnemonic, operand form, length and cycles of all 256 opcodes. A constant,
// so the interpreter's cycle counts fold to the numbers here.
#pragma once

#include <array>
#include <cstdint>

// Static facts about every opcode, shared by the interpreter (cycles), the disassembler and
// the assembler; the tests check it against a grid of their own.
enum class Form : uint8_t {
    None,      // NOP, RET, ...
    R8,        // BR r8
    R16,       // BRF r16, CALLR r16
    A16,       // JMPF a16, CALLF a16
    A12,       // JMP a12, CALL a12
    Imm,       // ADD #i8
    D9,        // LD d9, PUSH d9
    Ind,       // LD @Ri
    ImmD9,     // MOV #i8,d9
    ImmInd,    // MOV #i8,@Ri
    ImmR8,     // BE #i8,r8
    D9R8,      // BE d9,r8; DBNZ d9,r8
    IndImmR8,  // BE @Ri,#i8,r8
    IndR8,     // DBNZ @Ri,r8
    D9BitR8,   // BP d9,b3,r8
    D9Bit,     // SET1 d9,b3
};

struct OpInfo {
    const char* mnemonic;  // lower case, e.g. "ld"
    Form form;
    uint8_t length;  // bytes, opcode included
    uint8_t cycles;
};

namespace opgrid {

using F = Form;

// One row per high nibble: low nibble 0, 1, 2-3 (direct), 4-7 (indirect), 8-F (bit 3 set).
struct Row {
    OpInfo c0, c1, direct, indirect, high;
};

constexpr Row grid[16] = {
    /*0*/ {{"nop", F::None, 1, 1},
           {"br", F::R8, 2, 2},
           {"ld", F::D9, 2, 1},
           {"ld", F::Ind, 1, 1},
           {"call", F::A12, 2, 2}},
    /*1*/
    {{"callr", F::R16, 3, 4},
     {"brf", F::R16, 3, 4},
     {"st", F::D9, 2, 1},
     {"st", F::Ind, 1, 1},
     {"call", F::A12, 2, 2}},
    /*2*/
    {{"callf", F::A16, 3, 2},
     {"jmpf", F::A16, 3, 2},
     {"mov", F::ImmD9, 3, 2},
     {"mov", F::ImmInd, 2, 1},
     {"jmp", F::A12, 2, 2}},
    /*3*/
    {{"mul", F::None, 1, 7},
     {"be", F::ImmR8, 3, 2},
     {"be", F::D9R8, 3, 2},
     {"be", F::IndImmR8, 3, 2},
     {"jmp", F::A12, 2, 2}},
    /*4*/
    {{"div", F::None, 1, 7},
     {"bne", F::ImmR8, 3, 2},
     {"bne", F::D9R8, 3, 2},
     {"bne", F::IndImmR8, 3, 2},
     {"bpc", F::D9BitR8, 3, 2}},
    /*5*/
    {{"ldf", F::None, 1, 2},
     {"stf", F::None, 1, 2},
     {"dbnz", F::D9R8, 3, 2},
     {"dbnz", F::IndR8, 2, 2},
     {"bpc", F::D9BitR8, 3, 2}},
    /*6*/
    {{"push", F::D9, 2, 2},
     {"push", F::D9, 2, 2},
     {"inc", F::D9, 2, 1},
     {"inc", F::Ind, 1, 1},
     {"bp", F::D9BitR8, 3, 2}},
    /*7*/
    {{"pop", F::D9, 2, 2},
     {"pop", F::D9, 2, 2},
     {"dec", F::D9, 2, 1},
     {"dec", F::Ind, 1, 1},
     {"bp", F::D9BitR8, 3, 2}},
    /*8*/
    {{"bz", F::R8, 2, 2},
     {"add", F::Imm, 2, 1},
     {"add", F::D9, 2, 1},
     {"add", F::Ind, 1, 1},
     {"bn", F::D9BitR8, 3, 2}},
    /*9*/
    {{"bnz", F::R8, 2, 2},
     {"addc", F::Imm, 2, 1},
     {"addc", F::D9, 2, 1},
     {"addc", F::Ind, 1, 1},
     {"bn", F::D9BitR8, 3, 2}},
    /*A*/
    {{"ret", F::None, 1, 2},
     {"sub", F::Imm, 2, 1},
     {"sub", F::D9, 2, 1},
     {"sub", F::Ind, 1, 1},
     {"not1", F::D9Bit, 2, 1}},
    /*B*/
    {{"reti", F::None, 1, 2},
     {"subc", F::Imm, 2, 1},
     {"subc", F::D9, 2, 1},
     {"subc", F::Ind, 1, 1},
     {"not1", F::D9Bit, 2, 1}},
    /*C*/
    {{"ror", F::None, 1, 1},
     {"ldc", F::None, 1, 2},
     {"xch", F::D9, 2, 1},
     {"xch", F::Ind, 1, 1},
     {"clr1", F::D9Bit, 2, 1}},
    /*D*/
    {{"rorc", F::None, 1, 1},
     {"or", F::Imm, 2, 1},
     {"or", F::D9, 2, 1},
     {"or", F::Ind, 1, 1},
     {"clr1", F::D9Bit, 2, 1}},
    /*E*/
    {{"rol", F::None, 1, 1},
     {"and", F::Imm, 2, 1},
     {"and", F::D9, 2, 1},
     {"and", F::Ind, 1, 1},
     {"set1", F::D9Bit, 2, 1}},
    /*F*/
    {{"rolc", F::None, 1, 1},
     {"xor", F::Imm, 2, 1},
     {"xor", F::D9, 2, 1},
     {"xor", F::Ind, 1, 1},
     {"set1", F::D9Bit, 2, 1}},
};

constexpr std::array<OpInfo, 256> expand() {
    std::array<OpInfo, 256> t{};
    for (int op = 0; op < 256; op++) {
        const Row& r = grid[op >> 4];
        int lo = op & 0x0F;
        t[op] = lo == 0 ? r.c0 : lo == 1 ? r.c1 : lo < 4 ? r.direct : lo < 8 ? r.indirect : r.high;
    }
    return t;
}

}  // namespace opgrid

inline constexpr std::array<OpInfo, 256> optable = opgrid::expand();
