// A vmu-headless saved state: taken as --load-state takes it, run 50 ticks, saved, and taken
// again. A state the runner wrote must always be taken back, and save the same bytes again.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu.h"
#include "runner.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fresh_machine();
    if (!headless::take_state(data, size, size, "state")) return 0;
    fuzz::run_ticks(50);
    headless::wav_fill(headless::tone_position());  // as the runner does before it saves
    const std::vector<uint8_t> saved = headless::state_bytes();
    if (!headless::take_state(saved.data(), saved.size(), saved.size(), "saved")) {
        std::fputs("a saved state was refused\n", stderr);
        std::abort();
    }
    if (headless::state_bytes() != saved) {
        std::fputs("a saved state came back different\n", stderr);
        std::abort();
    }
    return 0;
}
