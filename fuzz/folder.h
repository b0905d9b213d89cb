// A folder of this process for the assembler's targets, holding what sources include: the
// dialect game's register file and pictures (sfr.i, icon.gif, ship.png). Removed at exit.
#pragma once

#include <string>

namespace fuzz {

// The folder, without a slash at the end; made and filled at the first call.
const std::string& asm_folder();
// Writes data to NAME in the folder; the caller removes it.
std::string put_file(const std::string& name, const char* data, size_t size);

}  // namespace fuzz
