// The libretro core's retro_unserialize, then frames: a state from the front end (rewind,
// run-ahead, a file) is checked whole before it is taken; once taken, frames run from it, and
// the state saved then must be taken back and save the same bytes again.
// Input: a byte of options (retro.h), a byte of buttons, then the state.
#include <libretro.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "retro.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz::retro_begin(data[0]);
    if (!retro_unserialize(data + 2, size - 2)) return 0;
    const uint32_t pads = data[1] * 0x01000100u;  // held, let go, held, let go
    fuzz::retro_frames(12, pads);
    const std::vector<uint8_t> saved = fuzz::retro_state();
    if (!retro_unserialize(saved.data(), saved.size())) {
        std::fputs("a saved state was refused\n", stderr);
        std::abort();
    }
    if (fuzz::retro_state() != saved) {
        std::fputs("a saved state came back different\n", stderr);
        std::abort();
    }
    fuzz::retro_frames(4, pads);
    return 0;
}
