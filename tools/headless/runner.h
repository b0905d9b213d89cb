// The headless runner's own state: what its host has drawn, played and counted, and the key
// script it plays. Everything a resumed run needs is in here or in vm.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dutywave.h"
#include "lcdframe.h"
#include "regs.h"
#include "savestore.h"
#include "tone.h"

namespace headless {

// Ticks a run may reach (about 31 emulated years): below it the tone position
// ticks x spd x 16384 and the virtual clock in microseconds stay inside 64 bits.
constexpr uint64_t MAX_TICKS = 100000000000u;

// Key names, in button order (P3 bit); "quit" follows as BUTTONS.
constexpr int BUTTONS = 8;
constexpr int KEY_QUIT = BUTTONS;
extern const char* const key_names[BUTTONS + 1];

struct KeyEvent {
    uint64_t tick;  // the tick at whose key poll it happens, counting from 1
    int key;        // button 0-7, or KEY_QUIT
    bool down;
};

// Host state carried in a saved state (the rest of the runner is per run).
struct HostState {
    uint64_t ticks = 0;        // ticks since reset
    uint64_t cycles_base = 0;  // cycles of the ticks done; cycles so far = this + vm.cyclesum
    uint64_t insns = 0;        // instructions since reset
    uint64_t wav_pos = 0;      // byte position of the tone stream so far
    uint32_t frames = 0;       // LCD refreshes since reset
    int32_t tone = -1;         // last value handed to sound()
    uint8_t held = 0;          // buttons the script holds down
    ToneWave wave;
    DutyWave duty;  // the hardware profile's tone; its shape and clock follow the machine
    // The dots (0/1) the core last drew, as a state keeps them; filled in when one is saved.
    uint8_t lcd[LCD_H][LCD_W] = {};
};

struct Runner {
    HostState h;

    // Options of this run.
    bool realtime = false;
    bool has_limit = false;
    uint64_t tick_limit = 0;
    int scale = 4;
    std::string frames_dir;
    // How pictures show the LCD: its shades (smooth) or dots, the palette, the dot look.
    bool smooth = false;
    bool dots = false;
    LcdColours colours = lcd_colours(LCD_PALETTES[0]);
    std::vector<KeyEvent> script;  // sorted by tick, file order kept within a tick
    size_t next_event = 0;

    // Outputs opened for this run.
    std::FILE* trace = nullptr;
    std::FILE* wav = nullptr;
    uint64_t wav_start = 0;  // h.wav_pos when this run began
    bool wav_full = false;
    int wav_error = 0;  // errno of the first failed write, told at the end
    bool output_failed = false;
    // Set by SIGINT or SIGTERM (their number); the run stops at the next tick.
    volatile std::sig_atomic_t stop_signal = 0;
    // Set when --timeout's host time has run out; the run stops at the next tick too.
    volatile std::sig_atomic_t timed_out = 0;
    bool trace_broken = false;  // a trace write failed: said at once, the run goes on untraced

    // Saves, with --save-dir (off otherwise); its clock is the emulated one, tick by tick.
    saves::Store saves;

    // Virtual clock, microseconds; moves only by the time waited.
    int64_t vclock_us = 0;
};

extern Runner run;

// Host wiring: clock, hooks, everything the five host functions need.
void install_host(bool with_trace);
// Tone stream position (bytes, whole samples) of ticks done plus part cycles of the next.
uint64_t tone_position_at(uint64_t ticks, int32_t spd, int32_t part);
// Tone stream position of the emulated time now; never moves backwards.
uint64_t tone_position();
// Writes the tone stream up to pos with the current tone value.
void wav_fill(uint64_t pos);

// Outputs; each prints its reason when it fails. A begun output is written to a temporary file
// and replaces its target at finish.
// The LCD as run.smooth, run.colours, run.scale and run.dots show it.
bool write_png(const std::string& path);
bool write_output(const std::string& path, const void* data, size_t n);
bool check_output(const std::string& path);  // could it be written now? (empty: yes)
bool trace_begin(const std::string& path);
bool trace_finish();
// A trace write failed: says so at once, stops tracing; the run ends with status 1.
void trace_failed();
bool wav_begin(const std::string& path);
bool wav_finish();

// Saved states. load_state prints its reason and returns false on any fault.
bool save_state(const std::string& path);
bool load_state(const std::string& path);
// The same in memory: the state of vm and run.h, and a state's bytes taken (got of them read
// from a file of file_size bytes, named p in messages).
std::vector<uint8_t> state_bytes();
bool take_state(const uint8_t* data, size_t got, uint64_t file_size, const char* p);

}  // namespace headless
