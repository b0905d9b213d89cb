/*
 * Makes a two-level wave in exact integer steps: each byte adds clock.osc_hz to the phase, and
 * period_units() of those units make one period, so rounding never builds up. set and resume both
 * bring the phase under that limit, or to 0 for an empty period.
 */
#include "dutywave.h"

uint64_t DutyWave::period_units() const {
    return static_cast<uint64_t>(shape.period) * static_cast<uint64_t>(clock.div) *
           TONE_BYTES_PER_S;
}

void DutyWave::set(const ToneShape& s, const CycleClock& c) {
    // The phase keeps its time into the period across a change of the divider.
    const uint64_t old_div = static_cast<uint64_t>(clock.div);
    shape = s;
    clock = c;
    const uint64_t div = static_cast<uint64_t>(clock.div);
    // The unit shrinks as the divider grows, so the count is rescaled: 600 at divider 6 becomes
    // 1200 at 12.
    if (old_div != div) phase = phase / old_div * div;
    const uint64_t units = period_units();
    phase = units > 0 ? phase % units : 0;
}

void DutyWave::resume(const ToneShape& s, const CycleClock& c) {
    shape = s;
    clock = c;
    const uint64_t units = period_units();
    phase = units > 0 ? phase % units : 0;
}

void DutyWave::step(uint8_t* out, size_t n) {
    const uint64_t units = period_units();
    if (units == 0) {
        for (size_t i = 0; i < n; i++) out[i] = 0;
        return;
    }
    const uint64_t high =
        static_cast<uint64_t>(shape.high) * static_cast<uint64_t>(clock.div) * TONE_BYTES_PER_S;
    const uint64_t step = static_cast<uint64_t>(clock.osc_hz);
    for (size_t i = 0; i < n; i++) {
        out[i] = phase < high ? 0x7F : 0x80;
        phase += step;
        // The remainder, not one subtraction, because a step can span several short periods.
        if (phase >= units) phase %= units;
    }
}
