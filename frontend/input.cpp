// Keys during a game: the key-state array drives the button port; events stay queued.
#include <time.h>

#include <cstring>

#include "cpu.h"
#include "dingoo.h"
#include "host.h"

int32_t buttons = 0;

namespace {

struct KeyMap {
    SDLKey key;
    int button;  // P3 bit
    int32_t held;
};

constexpr KeyMap keymap[] = {
    {SDLK_UP, 0, 0x080},    {SDLK_DOWN, 1, 0x020}, {SDLK_LEFT, 2, 0x040},   {SDLK_RIGHT, 3, 0x100},
    {SDLK_LCTRL, 4, 0x002}, {SDLK_LALT, 5, 0x001}, {SDLK_ESCAPE, 6, 0x200}, {SDLK_RETURN, 7, 0x400},
};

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
    SDL_PumpEvents();
    const Uint8* keys = SDL_GetKeyState(nullptr);
    // Presses before releases, so a tick that sees one key go down and another go up reports
    // the press first whatever the order on the keyboard.
    for (const KeyMap& k : keymap) {
        if (keys[k.key] && !(buttons & k.held)) {
            keypress(k.button);
            buttons |= k.held;
        }
    }
    if (keys[SDLK_TAB]) vm.salir = 1;
    for (const KeyMap& k : keymap) {
        if (!keys[k.key] && (buttons & k.held)) {
            keyrelease(k.button);
            buttons &= ~k.held;
        }
    }
}

void waitforevents(timeval* time) {
    int64_t deadline = -1;  // none
    if (time) {
        const int64_t left = static_cast<int64_t>(time->tv_sec) * 1000000 + time->tv_usec;
        if (left <= 0) return;
        deadline = now_us() + left;
    }
    SDL_PumpEvents();
    // Events already queued at entry, and keys already down, are old news: only a growing
    // count or a key that changed since ends the wait early.
    int base = queued_events();
    note_keys();
    for (;;) {
        int64_t nap = 1000;
        if (deadline >= 0) {
            const int64_t left = deadline - now_us();
            if (left <= 0) return;
            if (left < nap) nap = left;
        }
        timespec ts{0, static_cast<long>(nap * 1000)};
        nanosleep(&ts, nullptr);
        SDL_PumpEvents();
        const int n = queued_events();
        if (n > base || keys_changed()) return;
        if (n < base) base = n;
    }
}
