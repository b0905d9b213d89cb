// A BIOS image, run from its start for 50 ticks with an empty flash.
#include "cpu.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fresh_machine();
    if (loadbios(fuzz::scratch(".bin", data, size).c_str())) fuzz::reset_and_run(50);
    return 0;
}
