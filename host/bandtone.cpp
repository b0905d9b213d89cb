/*
 * Renders a square wave or a duty wave into output samples, two wave steps to a sample. Each
 * change of level goes to the BandStep with its place within the sample, and out() then gives the
 * finished sample. The phase lives in the wave and the unfinished steps in the BandStep, so a
 * later call with the same two carries on where the last one stopped.
 */
#include "bandtone.h"

namespace {

// Place within the sample of a change at x/den of byte b (0 or 1).
uint32_t phase_of(int b, uint64_t x, uint64_t den) {
    // A byte is half a sample: b = 1 with x a quarter of den gives 1.25 / 2 of 65536, or 40960.
    return static_cast<uint32_t>((uint64_t(b) * den + x) * STEP_AT_ONE / (2 * den));
}

}  // namespace

void band_tone(ToneWave& w, int32_t value, int32_t amp, BandStep& b, int16_t* out, size_t n) {
    if (value <= 0 || value > TONE_RATE / 4) {
        // Silence keeps the phase; above half the rate the symmetric square's mean is 0.
        if (value > 0)
            for (size_t i = 0; i < 2 * n; i++) {
                w.f += value;
                while (w.f >= 0x8000) {
                    w.v = static_cast<uint8_t>(~w.v);
                    w.f -= 0x8000;
                }
            }
        b.hold(0, out, n);
        return;
    }
    const uint64_t den = static_cast<uint64_t>(value);
    for (size_t i = 0; i < n; i++) {
        b.to(w.v == 0x7F ? amp : -amp, 0);  // a tone just started, or a new volume
        for (int k = 0; k < 2; k++) {
            const int32_t before = w.f;
            w.f += value;
            // w.f drops by 0x8000 at each flip while edge climbs by as much, so edge - before
            // stays the distance from the byte's start. From 0x7000 with value 0x2000, the flip
            // comes 0x1000 / 0x2000 through the byte.
            for (int32_t edge = 0x8000; w.f >= 0x8000; edge += 0x8000) {
                w.v = static_cast<uint8_t>(~w.v);
                w.f -= 0x8000;
                b.to(w.v == 0x7F ? amp : -amp,
                     phase_of(k, static_cast<uint64_t>(edge - before), den));
            }
        }
        out[i] = b.out();
    }
}

void band_duty(DutyWave& w, int32_t amp, BandStep& b, int16_t* out, size_t n) {
    const uint64_t units = w.period_units();
    if (units == 0) {
        b.hold(0, out, n);
        return;
    }
    const uint64_t high =
        static_cast<uint64_t>(w.shape.high) * static_cast<uint64_t>(w.clock.div) * TONE_BYTES_PER_S;
    const uint64_t step = static_cast<uint64_t>(w.clock.osc_hz);
    auto level = [&](uint64_t p) { return p < high ? amp : -amp; };
    if (units < 4 * step) {  // more than half the sample rate: its mean
        // High for 1 unit of 4 gives (1 - 3) / 4, or -amp / 2.
        const int32_t mean = static_cast<int32_t>(
            (int64_t{amp} * w.shape.high - int64_t{amp} * (w.shape.period - w.shape.high)) /
            w.shape.period);
        // Moves the phase as n samples of two steps would, so the wave is in place when its pitch
        // falls again.
        w.phase = (w.phase + 2 * step % units * n) % units;
        b.hold(mean, out, n);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        b.to(level(w.phase), 0);
        for (int k = 0; k < 2; k++) {
            uint64_t left = step, done = 0;
            for (;;) {
                const uint64_t edge = w.phase < high ? high : units;
                const uint64_t dist = edge - w.phase;
                // An edge exactly at the step's end is crossed here, not in the next step, so the
                // phase stays below units.
                if (dist > left) {
                    w.phase += left;
                    break;
                }
                done += dist;
                left -= dist;
                w.phase = edge == units ? 0 : edge;
                b.to(level(w.phase), phase_of(k, done, step));
            }
        }
        out[i] = b.out();
    }
}
