// The disassembler's text of every opcode, with a spread of operand bytes, assembles back to
// the same bytes at the same address.
#include <gtest/gtest.h>

#include "asm.h"
#include "cpu.h"
#include "disasm.h"

namespace {

// Operand bytes: zero, the signed edges, register addresses (with d9 bit 8: b, ext, p3int).
constexpr uint8_t FIRST[] = {0x00, 0x01, 0x02, 0x0D, 0x4E, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
constexpr uint8_t SECOND[] = {0x00, 0x34, 0x7F, 0x80, 0xFF};

struct Laid {
    int pc;
    std::vector<uint8_t> bytes;
    std::string text;
};

// Every opcode with every operand pair, one after the other from base.
std::vector<Laid> lay_out(int base) {
    std::vector<Laid> out;
    int pc = base;
    for (int op = 0; op < 256; op++)
        for (uint8_t b1 : FIRST)
            for (uint8_t b2 : SECOND) {
                const int len = optable[op].length;
                if (len < 2 && b1 != FIRST[0]) continue;
                if (len < 3 && b2 != SECOND[0]) continue;
                const uint8_t b[3] = {static_cast<uint8_t>(op), b1, b2};
                Laid l{pc, std::vector<uint8_t>(b, b + len),
                       disassemble(static_cast<uint16_t>(pc), b)};
                out.push_back(l);
                pc += len;
            }
    return out;
}

void round_trip(int base) {
    std::vector<Laid> laid = lay_out(base);
    std::string src = ".org " + std::to_string(base) + "\n";
    for (const Laid& l : laid) src += "  " + l.text + "\n";
    AsmResult r = assemble_text(src);
    ASSERT_TRUE(r.ok) << r.errors[0];
    for (const Laid& l : laid)
        for (size_t k = 0; k < l.bytes.size(); k++)
            ASSERT_EQ(r.image.at(l.pc + k), l.bytes[k])
                << "'" << l.text << "' at $" << std::hex << l.pc << " byte " << k;
}

TEST(AsmRoundTrip, EveryOpcodeFromTheStartOfMemory) {
    // Backward branches from the first instructions wrap to the top of the 64 KiB.
    round_trip(0);
}

TEST(AsmRoundTrip, EveryOpcodeUpToTheEndOfMemory) {
    // Ends at $ffff: forward branches wrap to the bottom, and the last JMP/CALLs take the top
    // page.
    int size = 0;
    for (const Laid& l : lay_out(0)) size += static_cast<int>(l.bytes.size());
    round_trip(0x10000 - size);
}

TEST(AsmRoundTrip, AcrossAPageBoundary) {
    // JMP and CALL just below $1000 take their page from the instruction after them.
    for (int op : {0x08, 0x1F, 0x28, 0x3F}) {
        for (int pc : {0xFFD, 0xFFE}) {
            const uint8_t b[3] = {static_cast<uint8_t>(op), 0x5A, 0};
            const std::string text = disassemble(static_cast<uint16_t>(pc), b);
            AsmResult r = assemble_text(".org " + std::to_string(pc) + "\n" + text + "\n");
            ASSERT_TRUE(r.ok) << text << ": " << r.errors[0];
            EXPECT_EQ(r.image[pc], op) << text;
            EXPECT_EQ(r.image[pc + 1], 0x5A) << text;
        }
    }
}

}  // namespace
