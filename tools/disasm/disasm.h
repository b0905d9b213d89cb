// Disassembly of one instruction, in the syntax the assembler reads back.
#pragma once

#include <cstdint>
#include <string>

// Text of the instruction at pc whose bytes (opcode first) are b[0..2]; bytes past its length
// are not looked at. Targets of branches, jumps and calls are printed as absolute addresses.
std::string disassemble(uint16_t pc, const uint8_t b[3]);
