// A small libretro front end for the fuzz targets: the core's callbacks answered, one game
// loaded, frames run with the pad held as asked.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzz {

// The options the front end answers with, one a bit: frame rate 100; LCD sharp; LCD smooth
// (neither: by machine); the matrix dots; silent; the standard machine.
namespace retro_option {
constexpr uint8_t FPS_100 = 1, SHARP = 2, SMOOTH = 4, MATRIX = 8, SILENT = 16, STANDARD = 32;
}

// The core started with these options (taken at the next frame) on a game that loops, loaded
// once; or on the game at path, loaded now. False when the game was refused.
bool retro_begin(uint8_t options, const char* path = nullptr);
// Runs n frames, the pad holding the buttons of the low byte of pads, then the next byte's...
void retro_frames(int n, uint32_t pads);
// The core's state, as a front end saves it.
std::vector<uint8_t> retro_state();

}  // namespace fuzz
