// Assembler source, as if read from a file in a folder that holds an include file and
// pictures, so .include of either is reached.
#include <string>

#include "asm.h"
#include "folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    assemble_text(text, fuzz::asm_folder() + "/fuzz.s", fuzz::asm_options());
    return 0;
}
