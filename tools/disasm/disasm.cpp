// One instruction to text, in the syntax the assembler reads back: operands as the opcode grid
// orders them, registers by name, branch targets as absolute addresses.
#include "disasm.h"

#include <array>
#include <cstdio>

#include "cpu.h"

namespace {

// Name of each data address that has one, built once from regnames.
const std::array<const char*, 512>& names() {
    static const std::array<const char*, 512> table = [] {
        std::array<const char*, 512> t{};
        for (const RegName* r = regnames; r->name; r++)
            if (r->addr >= 0 && r->addr < 512 && !t[r->addr]) t[r->addr] = r->name;
        return t;
    }();
    return table;
}

std::string d9(int addr) {
    if (const char* n = names()[addr & 0x1FF]) return n;
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%03x", addr & 0x1FF);
    return buf;
}

std::string imm(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#$%02x", v & 0xFF);
    return buf;
}

std::string addr16(int a) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04x", a & 0xFFFF);
    return buf;
}

std::string ind(int op) {
    return "@r" + std::to_string(op & 3);
}

// Target of an r8 branch: counted from the address past the whole instruction.
int rel8(int next, uint8_t r) {
    return next + static_cast<int8_t>(r);
}

}  // namespace

std::string disassemble(uint16_t pc, const uint8_t b[3]) {
    const int op = b[0];
    const OpInfo& info = optable[op];
    const int next = pc + info.length;
    const std::string m = info.mnemonic;
    switch (info.form) {
        case Form::None: return m;
        case Form::R8: return m + " " + addr16(rel8(next, b[1]));
        case Form::R16:  // from the opcode + 2, one byte short of next
            return m + " " + addr16(pc + 2 + (b[1] | (b[2] << 8)));
        case Form::A16: return m + " " + addr16((b[1] << 8) | b[2]);
        case Form::A12: {
            const int a12 = ((op & 0x10) << 7) | ((op & 0x07) << 8) | b[1];
            return m + " " + addr16((next & 0xF000) | a12);
        }
        case Form::Imm: return m + " " + imm(b[1]);
        case Form::D9: return m + " " + d9(((op & 1) << 8) | b[1]);
        case Form::Ind: return m + " " + ind(op);
        case Form::ImmD9:  // d9 byte first, then the immediate
            return m + " " + imm(b[2]) + ", " + d9(((op & 1) << 8) | b[1]);
        case Form::ImmInd: return m + " " + imm(b[1]) + ", " + ind(op);
        case Form::ImmR8: return m + " " + imm(b[1]) + ", " + addr16(rel8(next, b[2]));
        case Form::D9R8:
            return m + " " + d9(((op & 1) << 8) | b[1]) + ", " + addr16(rel8(next, b[2]));
        case Form::IndImmR8:
            return m + " " + ind(op) + ", " + imm(b[1]) + ", " + addr16(rel8(next, b[2]));
        case Form::IndR8: return m + " " + ind(op) + ", " + addr16(rel8(next, b[1]));
        case Form::D9BitR8:
            return m + " " + d9(((op & 0x10) << 4) | b[1]) + ", " + std::to_string(op & 7) + ", " +
                   addr16(rel8(next, b[2]));
        case Form::D9Bit:
            return m + " " + d9(((op & 0x10) << 4) | b[1]) + ", " + std::to_string(op & 7);
    }
    return m;
}
