#include "bandstep.h"

#include <cmath>

namespace {

// Cut-off as a fraction of the sample rate: the passband reaches 16 kHz, and what lies above
// half the rate is down by some 90 dB (a Blackman-Harris window over the 32 samples).
constexpr double CUTOFF = 0.38;

struct Table {
    int32_t tap[STEP_PHASES + 1][BandStep::TAPS];  // the last: a whole sample on
};

// Step response H(x), 0 before -HALF and 1 after HALF, sampled every 1/STEP_PHASES sample.
Table make_table() {
    constexpr int H = BandStep::HALF;
    constexpr int FINE = STEP_PHASES;
    constexpr int N = 2 * (H + 1) * FINE + 1;  // x from -(H + 1) to H + 1
    static double step[N];
    constexpr int SUB = 8;  // integration steps per grid point (midpoint rule)
    auto kernel = [](double s) {
        if (s <= -H || s >= H) return 0.0;
        const double w = 0.35875 + 0.48829 * std::cos(M_PI * s / H) +
                         0.14128 * std::cos(2 * M_PI * s / H) +
                         0.01168 * std::cos(3 * M_PI * s / H);
        const double a = 2 * M_PI * CUTOFF * s;
        return w * (s == 0 ? 2 * CUTOFF : std::sin(a) / (M_PI * s));
    };
    double acc = 0;
    step[0] = 0;
    for (int i = 1; i < N; i++) {
        const double x0 = -(H + 1) + static_cast<double>(i - 1) / FINE;
        for (int j = 0; j < SUB; j++) acc += kernel(x0 + (j + 0.5) / (FINE * SUB)) / (FINE * SUB);
        step[i] = acc;
    }
    auto at = [&](int k, int phase) {  // H(k - phase / FINE) for integer k in -(H+1)..H+1
        const int i = (k + H + 1) * FINE - phase;
        return i < 0 ? 0.0 : i >= N ? acc : step[i];
    };
    Table t{};
    constexpr int ONE = 1 << BandStep::SHIFT;
    for (int p = 0; p <= STEP_PHASES; p++) {
        // Tap k lands on output sample k - H + 1 from the step's sample: H(k-H+1-f) - H(k-H-f).
        int64_t sum = 0;
        for (int k = 0; k < BandStep::TAPS; k++) {
            const double d = (at(k - H + 1, p) - at(k - H, p)) / acc;
            t.tap[p][k] = static_cast<int32_t>(std::lround(d * ONE));
            sum += t.tap[p][k];
        }
        t.tap[p][H] = static_cast<int32_t>(t.tap[p][H] + ONE - sum);  // a whole step, exactly
    }
    return t;
}

const Table& table() {
    static const Table t = make_table();
    return t;
}

}  // namespace

void BandStep::step(int32_t new_level, uint32_t at) {
    const int64_t d = int64_t{new_level} - level;
    level = new_level;
    if (at >= STEP_AT_ONE) at = STEP_AT_ONE - 1;
    // Between two of the table's places; the last tap takes what the rounding left, so that
    // the step is whole.
    constexpr int FRAC = 8;  // STEP_AT_ONE / STEP_PHASES == 1 << FRAC
    const int32_t* a = table().tap[at >> FRAC];
    const int32_t* b = table().tap[(at >> FRAC) + 1];
    const int64_t w = at & ((1u << FRAC) - 1);
    int64_t left = int64_t{1} << SHIFT;
    for (int k = 0; k < TAPS; k++) {
        const int64_t tap = k == TAPS - 1 ? left : a[k] + (((b[k] - int64_t{a[k]}) * w) >> FRAC);
        left -= tap;
        ring[(pos + k) & (RING - 1)] += static_cast<uint64_t>(d * tap);
    }
}

bool BandStep::settled() const {
    for (uint64_t r : ring)
        if (r) return false;
    return true;
}

void BandStep::hold(int32_t new_level, int16_t* out, size_t n) {
    to(new_level, 0);
    size_t i = 0;
    while (i < n && !settled()) out[i++] = this->out();
    if (i == n) return;
    const int16_t v = now();
    pos = static_cast<uint8_t>((pos + (n - i)) & (RING - 1));
    for (; i < n; i++) out[i] = v;
}
