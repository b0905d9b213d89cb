// Keys during a game: the key state (and a gamepad) drive the button port through the key map;
// the program's own keys come as events.
#include "input.h"

#include <time.h>

#include <cstring>

#include "bindings.h"
#include "control.h"
#include "cpu.h"
#include "host.h"
#include "keys.h"

uint8_t buttons = 0;

namespace {

int64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The library's event queue holds fewer than 128 events.
constexpr int QUEUE_MAX = 128;

// Events in the queue, without taking any.
int queued_events() {
    static SDL_Event peek[QUEUE_MAX];
    return SDL_PeepEvents(peek, QUEUE_MAX, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// A game never takes events, so the queue fills up and the library then drops new ones; it
// still updates its key-state array. A key that changed there is new input as well.
Uint8 keys_at_entry[SDLK_LAST];

// The key-state array; *n is how many of its entries fit in keys_at_entry.
const Uint8* key_state(size_t* n) {
    int count = 0;
    const Uint8* keys = SDL_GetKeyState(&count);
    *n = static_cast<size_t>(count < SDLK_LAST ? count : SDLK_LAST);
    return keys;
}

void note_keys() {
    size_t n;
    const Uint8* keys = key_state(&n);
    std::memcpy(keys_at_entry, keys, n);
}

bool keys_changed() {
    size_t n;
    const Uint8* keys = key_state(&n);
    return std::memcmp(keys_at_entry, keys, n) != 0;
}

}  // namespace

void checkevents() {
    // The buttons from the key state, brought up to date. The program's own keys and the window
    // come as events, taken between two run calls (play.cpp).
    SDL_PumpEvents();
    int n = 0;
    const Uint8* keys = control::key_state(&n);
    const bindings::PadState* pad = control::pad();
    uint8_t down = 0;
    for (int b = 0; b < bindings::BUTTON_COUNT; ++b)
        if (bindings::held(control::keys, b, keys, n, pad)) down |= static_cast<uint8_t>(1u << b);
    report_buttons(buttons, down, static_cast<uint8_t>(~down));
}

void waitforevents(timeval* time) {
    int64_t deadline = -1;  // none
    if (time) {
        const int64_t left = static_cast<int64_t>(time->tv_sec) * 1000000 + time->tv_usec;
        if (left <= 0) return;
        int64_t wait = left;
        if (control::fast()) {  // the tick's time is skipped, not waited for, past the limit
            wait = control::fast_limit > 0 ? left / control::fast_limit : 0;
            control::skip(left - wait);
            if (wait == 0) return;
        }
        deadline = now_us() + wait;
    }
    // The last tick's key read has just pumped the events.
    // Events already queued at entry, and keys already down, are old news: only a growing
    // count or a key that changed since ends the wait early.
    int base = queued_events();
    note_keys();
    // Where the display's connection can be watched, sleep on it; elsewhere poll each 1 ms.
    const bool block = control::can_block();
    for (;;) {
        int64_t nap = block ? -1 : 1000;
        if (deadline >= 0) {
            const int64_t left = deadline - now_us();
            if (left <= 0) return;
            if (nap < 0 || left < nap) nap = left;
        }
        if (block) {
            if (!control::wait_input(nap)) continue;  // nothing came: the deadline is next
        } else {
            timespec ts{0, static_cast<long>(nap * 1000)};
            nanosleep(&ts, nullptr);
        }
        SDL_PumpEvents();
        const int n = queued_events();
        if (n > base || keys_changed()) return;
        if (n < base) base = n;
    }
}
