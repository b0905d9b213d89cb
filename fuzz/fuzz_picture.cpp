// A picture (PNG or GIF, told apart by its first bytes) through the assembler's includes: as
// an icon, as a sprite and as a sprite without its size bytes.
#include <unistd.h>

#include <string>

#include "asm.h"
#include "folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string pic = fuzz::put_file("fuzz.img", reinterpret_cast<const char*>(data), size);
    assemble_text(
        ".include icon \"fuzz.img\"\n.include sprite \"fuzz.img\"\n"
        ".include sprite \"fuzz.img\" header=\"no\"\n",
        fuzz::asm_folder() + "/fuzz.s");
    unlink(pic.c_str());
    return 0;
}
