// The libretro core's side of the machine: the frame, the tone and the pad between two
// retro_run calls. A frame is 1/60 s (or one 10 ms tick, as the player picks): whole ticks, the
// fraction of a tick carried to the next frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bandstep.h"
#include "dutywave.h"
#include "lcdframe.h"
#include "regs.h"
#include "tone.h"

namespace retro {

constexpr int TICKS_PER_S = 100;
constexpr int MAX_TICK_SAMPLES = TONE_RATE / TICKS_PER_S + 1;
// At 60 frames a second the sound is sent 1/60 s a frame, behind what the ticks made by a
// tick's samples, which more than covers the fraction of a tick a frame can end short of.
constexpr int SOUND_LAG = MAX_TICK_SAMPLES;
constexpr int FIFO_SAMPLES = 4096;
constexpr int BUTTONS = 8;
constexpr int SCALE = 4;  // frame pixels a dot
constexpr int FRAME_W = LCD_W * SCALE, FRAME_H = LCD_H * SCALE;

// What the options ask for.
struct Settings {
    int fps = 60;         // 60, or 100 for a tick a frame
    int volume = 50;      // percent
    bool smooth = false;  // the panel's shades (lcdshade.h), not the dots as last drawn
    bool dots = false;    // the dot look
    LcdColours colours{};
};
extern Settings settings;

// What a snapshot keeps beside the machine.
struct HostState {
    uint8_t dots[LCD_H][LCD_W];  // the core's dots (0/1) as a state keeps them, filled at saving
    uint64_t ticks;              // ticks since the game started
    int32_t tone;                // last value handed to sound(); <= 0 silence
    ToneWave wave;
    DutyWave duty;  // the hardware profile's tone; its shape and clock follow the machine
    uint8_t held;   // buttons the machine sees down: bit n is P3 bit n
    BandStep band;  // the tone's band-limited steps
    // Frames are whole ticks and whole samples: what the last frame fell short of, in 1/fps
    // of a tick and of a sample.
    uint8_t tick_carry;
    uint8_t sample_carry;
    int32_t queued;  // samples made and not yet sent, at the head of queue
    int16_t queue[FIFO_SAMPLES];
};

// Per frame, not kept in a snapshot.
struct Frame {
    uint8_t wanted;  // buttons the pad holds at this frame's poll
    int samples;     // samples of this tick
    int rendered;    // of which already made
    bool dirty;      // the dots or colours changed since the last frame sent
    int16_t audio[2 * FIFO_SAMPLES];
    uint16_t video[FRAME_H][FRAME_W];  // RGB565
};

extern HostState hs;
extern Frame fr;

// Points the core's hooks at this host.
void install_host();
// Sets a fresh host for a game just reset.
void reset_host();
// The sound and the frame pacing start afresh (a new rate).
void restart_pacing();
// The duty wave's shape and clock from the machine's registers (a loaded state keeps only
// its phase).
void set_duty_from_machine();
// Runs the machine through this frame's ticks; false when the game exited instead.
bool run_frame();
// Takes this frame's samples from the queue into fr.audio; how many.
int take_audio();
// The frame from the dots (sharp) or the shades (smooth) in the current colours and look.
void paint_frame();

// Snapshots: the core's own (core/snapshot.h), then the fields of HostState.
size_t state_size();
bool save_state(uint8_t* out, size_t room);
// Null when the state was taken; otherwise why not, and nothing has changed.
const char* load_state(const uint8_t* in, size_t n);

}  // namespace retro
