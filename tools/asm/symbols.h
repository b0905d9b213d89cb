// Labels and equates: defining them, looking names up (letter case forgiven where it is
// unambiguous, the registers' names last), and the equates worked out after the first pass.
#pragma once

#include <string>

#include "assembler.h"

namespace vmuasm {

// The value of a name as an expression writes it (.name is local to the last global label);
// unknown in the first pass when it has none yet, an error in the second.
Value lookup(Assembler& a, const std::string& written);
// A register name may be given by an equate (include files of register addresses do):
// to its own address it changes nothing; to another value the name means that value in
// this source, with a warning.
void define(Assembler& a, const std::string& name, Value v, bool equate = false);
// "name:" or ".name:": a global label opens the scope of the local ones after it; the
// unique labels of a macro (name%) do not.
void define_label(Assembler& a, const std::string& written);
// "name = text" (also EQU, .equ); one not known yet is kept for resolve_equates.
void define_equate(Assembler& a, const std::string& name, const std::string& text);
// Equates that lean on names defined further on, worked out once the first pass has fixed
// every label.
void resolve_equates(Assembler& a);
// -D NAME=VALUE, as equates before the first line.
void define_options(Assembler& a);

}  // namespace vmuasm
