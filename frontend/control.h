// The program's own keys during a game (pause, fast forward, sound, pictures, states, full
// screen), the window's close button, and a clock that leaves paused time out.
#pragma once

#include <SDL/SDL.h>
#include <sys/time.h>

#include <cstdint>
#include <string>

#include "bindings.h"

namespace control {

extern bindings::Map keys;  // in use in games and in the menu
extern bool quit_program;   // the window was closed: end once the game has stopped

// Blocks until the display connection has input or timeout_us (negative: no limit) passed;
// false when the time ran out with nothing to read. Where the video driver has no connection
// to watch, it naps at most 10 ms and says true.
bool wait_input(int64_t timeout_us);
// Whether wait_input really blocks on the display (false on the dummy driver).
bool can_block();

// SDL_PollEvent, but a key's release followed at once by its press is the keyboard repeating
// a held key: both are dropped. (The library drops such pairs itself only when both have
// arrived by the time it looks, which a program that sleeps on the display often defeats.)
int poll_event(SDL_Event* e);
// Takes every queued event: the program keys act, a closed window stops the game. P stays
// in here until it is pressed again.
void handle_events();
// The game in play and its machine, named in the window's title ("" between games).
void playing_now(const std::string& game, const char* machine);
// The loop's clock: the host's monotonic clock less paused time, plus time skipped by fast
// forward.
void now(timeval* tv);
// Fast forward: the key is held; the wait skips the rest of the tick, all of it or, with a
// limit, all but its 1/limit part.
bool fast();
extern int fast_limit;  // times real time; 0: as fast as it goes
void skip(int64_t us);
// The key state with a key still down after Alt+Return left out, so the game does not see it.
const Uint8* key_state(int* n);
// The gamepad now, or null without one.
const bindings::PadState* pad();
// Opens the first gamepad, when there is one.
void open_pad();
bool has_pad();

// What the pause, fast forward and mute keys leave of the tone.
void update_sound();
extern bool paused, muted;

}  // namespace control
