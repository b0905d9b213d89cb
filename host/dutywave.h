// The hardware profile's tone as a host plays it: timer 1's wave of a period and a duty at the
// cycle clock, stepped once per output byte as the default profile's square wave is
// (TONE_BYTES_PER_S, two to a 16-bit sample), high bytes 0x7F and low ones 0x80.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu.h"
#include "tone.h"

struct DutyWave {
    ToneShape shape{0, 0};
    CycleClock clock{1, 1};
    // Where in the period the wave is, in 1/(clock.div × TONE_BYTES_PER_S) cycles: each byte
    // moves it on by clock.osc_hz.
    uint64_t phase = 0;

    // A new shape or clock; the wave goes on from where it is in its period.
    void set(const ToneShape& s, const CycleClock& c);
    // The shape and clock of a machine just loaded, for the phase a state kept: no change of
    // clock lies between them, so the phase stays as it is.
    void resume(const ToneShape& s, const CycleClock& c);
    // n bytes of the wave (silence: zeros, the phase kept).
    void step(uint8_t* out, size_t n);
    // The phase's limit for the current shape: phase stays below it.
    uint64_t period_units() const;
};

// The wave's place in a host's saved state (its shape and clock follow the machine), through
// core/snapshot.h's SnapshotWriter or SnapshotReader: below the longest period, 65536 counts
// at a divider of 12.
template <typename W, typename V>
void duty_fields(W& wave, V& v) {
    v.u64(wave.phase, uint64_t{65536} * 12 * TONE_BYTES_PER_S - 1, "tone phase");
}
