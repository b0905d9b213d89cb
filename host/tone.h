// The one-bit tone as every host plays it: a square wave from a phase accumulator, stepped
// once per output byte of 16-bit mono at TONE_RATE samples a second. 0x8000 of phase a toggle
// gives 2 x value Hz; a toggle can fall between the two bytes of a sample, as it always has.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TONE_RATE = 65536;             // samples a second
constexpr int TONE_BYTES_PER_S = 2 * TONE_RATE;

struct ToneWave {
    int32_t f = 0;     // phase accumulator, 0 to 0x7FFF between calls
    uint8_t v = 0x7F;  // output byte, 0x7F or 0x80
    // n bytes of the tone value (from sound(); <= 0 silence, which writes zeros and keeps the
    // phase).
    void step(int32_t value, uint8_t* out, size_t n);
};
