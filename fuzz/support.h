// What the fuzz targets share: a scratch file for loaders that take a path, and a run of the
// machine on the headless runner's own host (virtual clock, nothing written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A file of this process in /dev/shm (or TMPDIR) with the given ending, holding data.
const std::string& scratch(const char* ending, const uint8_t* data, size_t size);

// The game the save target's saves belong to: a bare game that loops, 1152 bytes.
std::vector<uint8_t> save_game();

// The machine and the runner as a fresh vmu-headless has them; the clock fixed.
void fresh_machine();
// Resets (from the BIOS when one is loaded) and runs ticks, as vmu-headless --ticks does.
void reset_and_run(int ticks);
// Runs on from the machine as it is.
void run_ticks(int ticks);

}  // namespace fuzz
