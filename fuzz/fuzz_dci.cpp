// A .dci file (a game's directory entry and its byte-reversed blocks), loaded and run 50 ticks.
#include "cpu.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fresh_machine();
    if (loadflash(fuzz::scratch(".dci", data, size).c_str())) fuzz::reset_and_run(50);
    return 0;
}
