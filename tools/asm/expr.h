// Expressions: numbers ($hex, 0xhex, %binary, decimal, 'c'), names, '$' for the statement's
// address, C's unary and binary operators but the comparisons, and '<' and '>' for the low and
// high byte. A value is unknown (in the first pass) while a name it uses has none yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "assembler.h"

namespace vmuasm {

// Where piece stands in the line being assembled, searched from the last operand found, so
// that errors point at it; npos when it is not there as written.
size_t locate(Assembler& a, const std::string& piece);
// The value of text; an error points at the token where it went wrong.
Value eval(Assembler& a, const std::string& text);
// A value that must be known already in the first pass (it moves addresses).
int64_t eval_now(Assembler& a, const std::string& text, const char* what);

}  // namespace vmuasm
