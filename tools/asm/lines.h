// Source files and their lines: reading a file, walking its lines (a macro's definition is
// kept as text, a call expanded), and each line's labels and statement.
#pragma once

#include <string>

#include "assembler.h"

namespace vmuasm {

// The file at path, read once a run; an error when it cannot be read or is no source.
const SourceFile& load(Assembler& a, const std::string& path);
// text as the file path (a source given as text, or one just read).
const SourceFile& add_file(Assembler& a, const std::string& path, const std::string& text);
// Assembles every line of f in this pass (an include runs its file inside the including one).
void run_file(Assembler& a, const SourceFile& f);

}  // namespace vmuasm
