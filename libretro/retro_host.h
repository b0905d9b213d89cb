// The libretro core's side of the machine: the frame, the tone and the pad between two
// retro_run calls. One retro_run is one 10 ms tick of the machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dutywave.h"
#include "regs.h"
#include "tone.h"

namespace retro {

constexpr int FPS = 100;  // one tick of 10 ms a frame
constexpr int MAX_TICK_SAMPLES = TONE_RATE / FPS + 1;
constexpr int BUTTONS = 8;

// What a snapshot keeps beside the machine.
struct HostState {
    uint8_t dots[LCD_H][LCD_W];  // last state (0/1) drawn at each dot
    uint64_t ticks;              // ticks since the game started
    int32_t tone;                // last value handed to sound(); <= 0 silence
    ToneWave wave;
    DutyWave duty;  // the hardware profile's tone; its shape and clock follow the machine
    uint8_t held;   // buttons the machine sees down: bit n is P3 bit n
};

// Per frame, not kept in a snapshot.
struct Frame {
    uint8_t wanted;  // buttons the pad holds at this frame's poll
    int samples;     // stereo samples of this tick
    int rendered;    // of which already made
    int16_t audio[2 * MAX_TICK_SAMPLES];
    uint16_t video[LCD_H][LCD_W];  // RGB565
    uint16_t lit, unlit;
};

extern HostState hs;
extern Frame fr;

// Points the core's hooks at this host.
void install_host();
// Sets a fresh host for a game just reset.
void reset_host();
// The duty wave's shape and clock from the machine's registers (a loaded state keeps only
// its phase).
void set_duty_from_machine();
// Runs the machine to the end of one tick; false when the game exited instead.
bool run_tick();
// Makes the tick's last samples; fr.audio then holds fr.samples of them.
void finish_audio();
// The frame from the dots in the current colours.
void paint_frame();

// Snapshots: the core's own (core/snapshot.h), then the fields of HostState.
size_t state_size();
bool save_state(uint8_t* out, size_t room);
// Null when the state was taken; otherwise why not, and nothing has changed.
const char* load_state(const uint8_t* in, size_t n);

}  // namespace retro
