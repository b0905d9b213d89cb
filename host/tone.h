// The one-bit tone as every host plays it: a square wave from a phase accumulator, stepped
// once per output byte of 16-bit mono at TONE_RATE samples a second. 0x8000 of phase a toggle
// gives 2 x value Hz; a toggle can fall between the two bytes of a sample, as it always has.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TONE_RATE = 65536;  // samples a second
constexpr int TONE_BYTES_PER_S = 2 * TONE_RATE;

struct ToneWave {
    int32_t f = 0;     // phase accumulator, 0 to 0x7FFF between calls
    uint8_t v = 0x7F;  // output byte, 0x7F or 0x80
    // n bytes of the tone value (from sound(); <= 0 silence, which writes zeros and keeps the
    // phase).
    void step(int32_t value, uint8_t* out, size_t n);
    bool valid() const { return f >= 0 && f <= 0x7FFF && (v == 0x7F || v == 0x80); }
};

// The tone in a host's saved state: the value last handed to sound(), then the wave, through
// core/snapshot.h's SnapshotWriter or SnapshotReader (T and W const when writing). The
// reader's limits leave valid() to say whether the output byte is one of the two.
template <typename T, typename W, typename V>
void tone_fields(T& value, W& wave, V& v) {
    v.i32(value, INT32_MIN, 0x10000, "tone");
    v.i32(wave.f, 0, 0x7FFF, "tone phase");
    v.u8(wave.v, 0x80, "tone phase");
}
