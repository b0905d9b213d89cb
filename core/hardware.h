// The hardware profile's clocks (core/hardware.cpp): the cycle rate from OCR, the tick's
// fraction, the base timer on the quartz, timer 1's tone as a period and a duty, and how far a
// halted machine can skip.
#pragma once

#include <cstdint>

#include "machine.h"

CycleClock cycle_clock(int ocr);
// The cycles of the tick starting now; the fraction goes on in vm.tick_rest.
int32_t hw_tick_cycles();
// At reset: the tick and the base timer start afresh at the clock OCR selects.
void hw_clock_start();
// OCR changes from old to new: the rest of this tick and of the quartz period keep their time.
void hw_clock_changed(int old_ocr, int new_ocr);
// The base timer moves on by the quartz time of `cycles`, setting its flags and requests.
void hw_base_timer(int cycles);
// Cycles from now to the pass on which the base timer next sets a flag (its interrupt 1's
// period passes, and interrupt 0's with it); INT32_MAX while it is stopped.
int32_t hw_cycles_to_base_flag();
// Cycles a halted machine can skip in one step: to the tick's end, a timer overflow or an
// enabled base-timer event, whichever comes first; at least 1.
int32_t hw_idle_cycles();
// Timer 1's tone: a wave of `period` cycles, high for the first `high`; period 0 is silence.
struct ToneShape {
    int32_t period;
    int32_t high;
};
ToneShape hw_tone();
// Hands the tone to the host through hooks.tone.
void hw_sound();
// The default tone hook: the nearest frequency through sound(), at an even duty.
void tone_as_sound(const ToneShape& shape, const CycleClock& clock);
