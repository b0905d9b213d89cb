// Level changes of a one-bit wave as band-limited steps at TONE_RATE, so that a tone's
// harmonics above half the rate are left out instead of folding back as aliases. Each step is
// a windowed sinc's integral over 2 x HALF samples, interpolated from a table of STEP_PHASES
// places within the sample; the output lags the input by HALF samples. Integer arithmetic from
// the table on, and every step adds up to exactly its height, so the output never drifts and a
// run and a state taken from it give the same samples.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int STEP_PHASES = 256;         // the table's places within a sample
constexpr uint32_t STEP_AT_ONE = 65536;  // a step's place: 1/65536 of a sample

struct BandStep {
    static constexpr int HALF = 16;
    static constexpr int TAPS = 2 * HALF + 1;
    static constexpr int RING = 64;   // at least TAPS, a power of two
    static constexpr int SHIFT = 24;  // the table's fixed point: a whole step is 1 << SHIFT

    // Signed values kept as two's complement in unsigned words, whose wrap-around is defined.
    uint64_t ring[RING] = {};  // what each coming output sample changes by, << SHIFT
    uint64_t sum = 0;          // the output so far, << SHIFT
    int32_t level = 0;         // where the steps so far lead
    uint8_t pos = 0;           // ring index of the next output sample

    // The wave goes to new_level at at/STEP_AT_ONE (below 1) of the current input sample.
    void to(int32_t new_level, uint32_t at) {
        if (new_level != level) step(new_level, at);
    }
    // The next output sample; the input moves on by one.
    int16_t out() {
        sum += ring[pos];
        ring[pos] = 0;
        pos = static_cast<uint8_t>((pos + 1) & (RING - 1));
        return now();
    }
    // n samples of the wave held at level from the input's place on: once the steps under way
    // have gone out, each is the level itself.
    void hold(int32_t level, int16_t* out, size_t n);

  private:
    void step(int32_t new_level, uint32_t at);
    int16_t now() const {
        const int64_t v = (static_cast<int64_t>(sum) + (1 << (SHIFT - 1))) >> SHIFT;
        return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    bool settled() const;
};

// A state's fields for the steps (core/snapshot.h's SnapshotWriter or SnapshotReader; B const
// when writing). Any sum is sound: a damaged one only changes the sound.
template <typename B, typename V>
void band_fields(B& b, V& v) {
    for (auto& r : b.ring) v.u64(r);
    v.u64(b.sum);
    v.i32(b.level, -32768, 32767, "tone level");
    v.u8(b.pos, BandStep::RING - 1, "tone position");
}
