// What the assembler puts out: the bytes (and the overlaps of bytes written twice), the
// error and warning messages, and the listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "assembler.h"

namespace vmuasm {

// One byte at the next address; only the second pass writes it.
void emit(Assembler& a, int v);
// The run of overwritten bytes has ended: its message gets its extent.
void end_overlap(Assembler& a);
// "file:line:column: warning: msg" at the current line and column, in the second pass.
void warn(Assembler& a, const std::string& msg);
// "file:line:column: error: reason", with the line and a caret under the column beside it;
// past MAX_ERRORS the run stops.
void report(Assembler& a, const std::string& at, size_t column, const std::string& msg,
            const std::string& text);
// A line of the listing without bytes (a macro's definition).
void list_text(Assembler& a, const std::string& text);
// A line of the listing: its address, the bytes it wrote four a line, and its source.
void list_line(Assembler& a, int64_t start, const std::string& src);
// The listing's end: the symbols, then where each source line's bytes are.
void list_symbols(Assembler& a);

}  // namespace vmuasm
