// Assembler source, as if read from a file in a folder of its own.
#include <string>

#include "asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    assemble_text(text, "/nonexistent/fuzz.s");
    return 0;
}
