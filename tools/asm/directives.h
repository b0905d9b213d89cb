// Directives: .org, data (.byte, .word, .string, .text, .fill, .cnop), .equ, and .include of
// a source file, or of a picture as an icon or a sprite.
#pragma once

#include <string>

#include "assembler.h"

namespace vmuasm {

// The directive name (as written, with its dot) with its operands rest, in the file being read.
void directive(Assembler& a, const std::string& name, const std::string& rest,
               const SourceFile& file);

}  // namespace vmuasm
