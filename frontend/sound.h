// The tone through the audio device (sound.cpp).
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>

#include "tone.h"

struct ToneShape;
struct CycleClock;

// Current tone value (> 0 a tone, <= 0 silence); written by the emulation thread, read by the
// audio thread.
extern std::atomic<int32_t> sound_freq;
// Percent of full scale, 0 to 100 (100: the samples as they are made).
extern std::atomic<int32_t> sound_volume;
// Paused, muted or fast forward: silence, with the phase kept.
extern std::atomic<bool> sound_silenced;
// False when the player wants no sound at all: the device is never opened.
extern bool sound_wanted;
// Set once "sound disabled" has been said: it is said once a process (tests clear it).
extern bool sound_told;
// The host function of the tone (host.h).
void sound(int value);
void sound_callback(void* userdata, Uint8* stream, int len);
// The hardware profile's tone (hooks.tone): its period and duty, which the callback plays until
// sound() is called again.
void play_duty(const ToneShape& shape, const CycleClock& clock);
// Opens the audio device unless the audio subsystem is already up (so once per process). The
// drivers' own messages are kept off the terminal.
void init_sound();

// The callback's square wave. Only the callback touches it; it is here so tests can start from
// the power-on phase.
extern ToneWave tone;
