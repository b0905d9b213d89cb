/*
 * Fills a buffer with a square wave whose phase and level carry over between calls.
 */
#include "tone.h"

void ToneWave::step(int32_t value, uint8_t* out, size_t n) {
    if (value <= 0) {
        for (size_t i = 0; i < n; i++) out[i] = 0;
        return;
    }
    for (size_t i = 0; i < n; i++) {
        f += value;
        // At 0x10000 two toggles cancel out.
        while (f >= 0x8000) {
            v = static_cast<uint8_t>(~v);
            f -= 0x8000;
        }
        out[i] = v;
    }
}
