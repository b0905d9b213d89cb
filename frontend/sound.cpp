// The one-bit tone as a square wave, made in the audio thread from a phase accumulator.
#include <cstdio>

#include "dingoo.h"
#include "host.h"

std::atomic<int32_t> sound_freq{-1};

namespace tone {
int32_t f = 0;
int8_t v = 0x7F;
}  // namespace tone

namespace {
// 65536 samples a second of signed 16-bit mono; the library converts for the device.
SDL_AudioSpec desired = {65536, AUDIO_S16LSB, 1, 0, 256, 0, 0, sound_callback, nullptr};
}  // namespace

void sound(int value) {
    sound_freq.store(value, std::memory_order_relaxed);
}

void sound_callback(void*, Uint8* stream, int len) {
    // One value per buffer: a change lands at the next buffer, from the kept phase.
    const int32_t freq = sound_freq.load(std::memory_order_relaxed);
    if (freq <= 0) {
        for (int i = 0; i < len; ++i) stream[i] = 0;
        return;
    }
    // Stepped per byte, so a toggle can fall between the two bytes of a sample; 0x8000 of
    // phase per toggle gives 2 x value Hz at 131072 bytes a second.
    for (int i = 0; i < len; ++i) {
        tone::f += freq;
        while (tone::f >= 0x8000) {
            tone::v = static_cast<int8_t>(~tone::v);
            tone::f -= 0x8000;
        }
        stream[i] = static_cast<Uint8>(tone::v);
    }
}

void init_sound() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return;
    if (SDL_Init(SDL_INIT_AUDIO) < 0) {
        std::fputs("Failed to SDL_Init, sound disabled.\n", stderr);
        return;
    }
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        std::fputs("Failed to SDL_OpenAudio, sound disabled.\n", stderr);
        return;
    }
    SDL_PauseAudio(0);
}
