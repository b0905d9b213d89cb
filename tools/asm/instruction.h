// Instructions: the operands' syntax picks the opcodes of a mnemonic that fit (from the core's
// optable, so the assembler and the interpreter cannot disagree), their values the one opcode
// whose bits they fill, then the bytes are written.
#pragma once

#include <string>

#include "assembler.h"

namespace vmuasm {

// Whether a lower-case word is an instruction's name.
bool is_mnemonic(const std::string& m);
// One instruction: mn lowered, rest its operands, written the word as the source has it.
void instruction(Assembler& a, const std::string& mn, const std::string& rest,
                 const std::string& written);

}  // namespace vmuasm
