// The SDL front end: screen, LCD colours, input, sound and the game launch.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "regs.h"
#include "tone.h"

struct ToneShape;
struct CycleClock;

// --- screen.cpp ---
extern SDL_Surface* screen;  // 320x240x16, set once at start
extern uint16_t fg, bg;      // lit and unlit LCD dots, in the screen's format

// Where the LCD area (its dots at scale 2) sits on the screen.
constexpr int LCD_X = 36;
constexpr int LCD_Y = 85;
constexpr int LCD_AREA_W = 2 * LCD_W;
constexpr int LCD_AREA_H = 2 * LCD_H;

// Video subsystem, SDL_Quit at exit, the screen, no cursor. Exits with status 1 and a message
// on standard error when there is no video or no screen: nothing can be drawn without them.
// Whether a display can be opened; says why not on standard error when it cannot (no X
// display, no framebuffer, no driver chosen): the library would draw text art instead.
bool display_available();
void init_screen();
// fg and bg mapped to the screen's format.
void init_colours();
// One pixel, already in the screen's format, straight into its memory; outside: nothing.
void putpixel(int x, int y, uint32_t pixel);

// --- input.cpp ---
// The buttons already reported pressed, bit n button n (kept across games).
extern uint8_t buttons;

// --- sound.cpp ---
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

// Where the pictures are: empty for the working directory, else a folder ending in '/'.
extern std::string data_dir;
std::string data_file(const char* name);

// --- dingoo.cpp ---
// Throws away every queued event, so keys pressed during a game do not act on the menu.
void drain_events();
// Draws the skin, sets the colours, blanks the LCD area, opens audio and runs the game.
// Returns 0 when the game ran, 1 when it could not be loaded (last_load_error says why).
int dingoo_vms(const char* path);
const char* last_load_error();

// --- saving.cpp ---
// Saving on (saves and states in save_dir) or off (--no-saves); hooks the loader and
// SIGINT/SIGTERM in either case. A game's save and state in the old places (saves/ beside
// games_dir, and ./saves/) are moved to save_dir when it loads. Messages about saves go to
// standard error and to tell.
void saving_start(bool on, const std::string& games_dir, const std::string& save_dir,
                  void (*tell)(const std::string& message));
// Each tick: a stop signal ends the game; a due save is written.
void saving_poll();
// do_vmsgame, then writes what the game changed; a stop signal that came meanwhile is raised
// again. do_vmsgame's result.
int saving_game(const char* path);
