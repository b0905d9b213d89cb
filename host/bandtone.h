// The tones of both profiles as band-limited samples: the waves step exactly as tone.h's and
// dutywave.h's do, two steps to a sample, and each change of level becomes a BandStep at its
// place within the sample. A tone above half the sample rate plays as its mean level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bandstep.h"
#include "dutywave.h"
#include "tone.h"

// A square's level at full volume. Band-limited, a square of a high tone keeps only its
// fundamental, 4/pi times as high as the square: this keeps it below 32767, unclipped.
constexpr int32_t BAND_PEAK = 25000;

// n samples of the default profile's tone value (sound(): <= 0 silence) at amplitude amp.
void band_tone(ToneWave& w, int32_t value, int32_t amp, BandStep& b, int16_t* out, size_t n);
// n samples of the hardware profile's wave at amplitude amp.
void band_duty(DutyWave& w, int32_t amp, BandStep& b, int16_t* out, size_t n);
