// A vmu-headless key script (--input).
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"

// Feeds the input to the script parser as an in-memory stream; empty input gets an empty temporary
// file, since fmemopen may refuse size 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* fp = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::tmpfile();
    if (!fp) return 0;
    std::vector<headless::KeyEvent> events;
    std::string why;
    headless::parse_script(fp, "keys", &events, &why);
    std::fclose(fp);
    return 0;
}
