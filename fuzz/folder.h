// A folder of this process for the assembler's targets, holding what sources include: the
// dialect game's register file and pictures (sfr.i, icon.gif, ship.png). Removed at exit.
#pragma once

#include <string>

#include "asm.h"

namespace fuzz {

// The assembler's options for sources: a line cap far below a user's, which a runaway source
// reaches in milliseconds instead of seconds (what goes wrong past it goes wrong before it).
inline AsmOptions asm_options() {
    AsmOptions opt;
    opt.max_pass_lines = int64_t{1} << 16;
    return opt;
}

// The folder, without a slash at the end; made and filled at the first call.
const std::string& asm_folder();
// Writes data to NAME in the folder; the caller removes it.
std::string put_file(const std::string& name, const char* data, size_t size);

}  // namespace fuzz
