// The one-bit tone as a square wave, made in the audio thread from a phase accumulator.
#include "sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "dutywave.h"
#include "host.h"

std::atomic<int32_t> sound_freq{-1};
std::atomic<int32_t> sound_volume{100};
std::atomic<bool> sound_silenced{false};
bool sound_told = false;
bool sound_wanted = true;

ToneWave tone;

namespace {
// The wave is shared with the callback under the library's audio lock; the flag says which
// of the two tones plays, set by the last of sound() and play_duty().
DutyWave duty;
std::atomic<bool> duty_on{false};

// 65536 samples a second of signed 16-bit mono; the library converts for the device.
SDL_AudioSpec desired = {TONE_RATE, AUDIO_S16LSB, 1, 0, 256, 0, 0, sound_callback, nullptr};

// The audio libraries below SDL write pages about every device they try and miss; the one
// line that matters is ours.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

void say_once(const char* message) {
    if (sound_told) return;
    sound_told = true;
    std::fputs(message, stderr);
}

}  // namespace

void sound(int value) {
    sound_freq.store(value, std::memory_order_relaxed);
    duty_on.store(false, std::memory_order_relaxed);
}

void play_duty(const ToneShape& shape, const CycleClock& clock) {
    SDL_LockAudio();
    duty.set(shape, clock);
    duty_on.store(true, std::memory_order_relaxed);
    SDL_UnlockAudio();
}

void sound_callback(void*, Uint8* stream, int len) {
    // One value per buffer: a change lands at the next buffer, from the kept phase.
    const bool with_duty = duty_on.load(std::memory_order_relaxed);
    const int32_t freq = sound_freq.load(std::memory_order_relaxed);
    if ((!with_duty && freq <= 0) || sound_silenced.load(std::memory_order_relaxed)) {
        for (int i = 0; i < len; ++i) stream[i] = 0;
        return;
    }
    if (with_duty) {
        duty.step(stream, static_cast<size_t>(len));
    } else {
        tone.step(freq, stream, static_cast<size_t>(len));
    }
    const int32_t volume = sound_volume.load(std::memory_order_relaxed);
    if (volume >= 100) return;
    for (int i = 0; i + 1 < len; i += 2) {  // little-endian samples, scaled
        const int32_t s = static_cast<int16_t>(stream[i] | (stream[i + 1] << 8));
        const int32_t scaled = s * volume / 100;
        stream[i] = static_cast<Uint8>(scaled & 0xFF);
        stream[i + 1] = static_cast<Uint8>((scaled >> 8) & 0xFF);
    }
}

void init_sound() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return;
    bool started, opened = false;
    {
        QuietStderr quiet;
        started = SDL_Init(SDL_INIT_AUDIO) >= 0;
        if (started) opened = SDL_OpenAudio(&desired, nullptr) >= 0;
    }
    if (!started) {
        say_once("Failed to SDL_Init, sound disabled.\n");
        return;
    }
    if (!opened) {
        say_once("Failed to SDL_OpenAudio, sound disabled.\n");
        return;
    }
    SDL_PauseAudio(0);
}
