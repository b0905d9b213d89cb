// The program's keys during a game: see control.h.
#include "control.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cpu.h"
#include "input.h"
#include "keep.h"
#include "saving.h"
#include "screen.h"
#include "sdlwrapper.h"
#include "sound.h"

namespace control {

bindings::Map keys = bindings::defaults();
bool quit_program = false;
bool paused = false;
bool muted = false;

namespace {

int64_t offset_us = 0;  // subtracted from the host clock
SDLKey swallowed = SDLK_UNKNOWN;
SDL_Joystick* joystick = nullptr;
bindings::PadState pad_now;

int64_t host_us() {
    timeval tv;
    host_clock_now(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

std::string told;  // the last thing a key of ours did, shown in the title for a while
int64_t told_at = 0;
std::string playing;  // "GAME, the standard machine" while a game runs
constexpr int64_t kToldUs = 2000000;

void set_title() {
    std::string t = paused ? "vmu (paused)" : "vmu";
    if (!playing.empty()) t += " - " + playing;
    if (!told.empty()) t += " - " + told;
    SDL_WM_SetCaption(t.c_str(), "vmu");
}

constexpr int kShowMs = 2000;

// Said on standard output, in the title, and over the picture for two seconds (shown, when
// given, in place of what): the player looks at the window, not at either of the others.
void tell(const std::string& what, const std::string& shown = "") {
    if (what.empty()) return;
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
    told = what;
    told_at = host_us();
    set_title();
    sdlwrapper::show_message(shown.empty() ? what : shown, kShowMs);
}

// A state's message with its slot: "PATH: state saved" is shown as "state 2 saved".
void tell_state(const std::string& what) {
    for (const char* done : {"saved", "loaded"}) {
        const std::string tail = std::string(": state ") + done;
        if (what.size() > tail.size() &&
            what.compare(what.size() - tail.size(), tail.size(), tail) == 0) {
            tell(what, "state " + std::to_string(keep::slot) + " " + done);
            return;
        }
    }
    tell(what);
}

const char* const HELP_TEXT =
    "arrows: pad   left ctrl: a\n"
    "left alt: b   escape: mode\n"
    "return: sleep   tab: menu\n"
    "p: pause   space: fast\n"
    "m: sound   + and -: volume\n"
    "f5, f9: save, load state\n"
    "1 to 4: its slot  f12: picture\n"
    "f10: lcd   f11: full screen";
bool help_shown = false;

// One event during a game or the pause; true when the pause key was pressed.
bool act(const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
        quit_program = true;
        vm.salir = 1;
        return false;
    }
    if (e.type == SDL_VIDEOEXPOSE) {
        SDL_Flip(screen);
        return false;
    }
    if (e.type == SDL_KEYUP && e.key.keysym.sym == swallowed) {
        swallowed = SDLK_UNKNOWN;
        return false;
    }
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
        swallowed = SDLK_RETURN;
        sdlwrapper::toggle_fullscreen();
        return false;
    }
    switch (bindings::pressed_by(keys, e)) {
        case bindings::PAUSE: return true;
        case bindings::MUTE:
            muted = !muted;
            update_sound();
            tell(muted ? "sound off" : "sound on");
            break;
        case bindings::VOLUME_UP:
            sound_volume = sound_volume < 100 ? sound_volume + 10 : 100;
            tell("volume " + std::to_string(sound_volume) + "%");
            break;
        case bindings::VOLUME_DOWN:
            sound_volume = sound_volume > 0 ? sound_volume - 10 : 0;
            tell("volume " + std::to_string(sound_volume) + "%");
            break;
        case bindings::HELP:
            help_shown = !help_shown;
            sdlwrapper::show_message(help_shown ? HELP_TEXT : "", 0);
            break;
        case bindings::SLOT_1:
        case bindings::SLOT_2:
        case bindings::SLOT_3:
        case bindings::SLOT_4:
            keep::slot = bindings::pressed_by(keys, e) - bindings::SLOT_1 + 1;
            tell("state slot " + std::to_string(keep::slot));
            break;
        case bindings::FULLSCREEN: sdlwrapper::toggle_fullscreen(); break;
        case bindings::VIEW:
            tell(sdlwrapper::toggle_view() ? "the LCD alone" : "the whole display");
            break;
        case bindings::SCREENSHOT: tell(keep::screenshot()); break;
        case bindings::SAVE_STATE: tell_state(keep::save_state()); break;
        case bindings::LOAD_STATE: tell_state(keep::load_state()); break;
        case bindings::QUIT:
            // Also read from the key state at every tick; the event catches a tap that went
            // down and up between two ticks (or while a state was being written).
            vm.salir = 1;
            break;
        default: break;
    }
    return false;
}

void pause_until_pressed_again() {
    const int64_t from = host_us();
    paused = true;
    update_sound();
    set_title();
    sdlwrapper::show_message("paused (p goes on)", 0);
    // A stop signal ends the pause too, so the game's pending save is written. The wait is
    // bounded: a signal just before it would otherwise wait for the next key.
    while (paused && !vm.salir && !saving_stopping()) {
        wait_input(250000);
        SDL_Event e;
        while (poll_event(&e)) {
            if (act(e)) paused = false;
        }
    }
    paused = false;
    update_sound();
    set_title();
    sdlwrapper::show_message("", 0);
    offset_us += host_us() - from;
}

}  // namespace

void playing_now(const std::string& game, const char* machine) {
    playing = game.empty() ? "" : game + ", the " + machine + " machine";
    told.clear();
    set_title();
}

void handle_events() {
    if (!told.empty() && host_us() - told_at > kToldUs) {  // said, and gone again
        told.clear();
        set_title();
    }
    sdlwrapper::tick();
    // Fast forward is shown while it is held.
    static bool was_fast = false;
    if (fast() != was_fast) {
        was_fast = !was_fast;
        sdlwrapper::show_message(was_fast ? "fast forward" : "", was_fast ? 0 : 1);
    }
    SDL_Event e;
    bool pause = false;
    while (poll_event(&e)) {
        if (act(e)) pause = true;
    }
    if (pause && !vm.salir) pause_until_pressed_again();
}

void now(timeval* tv) {
    const int64_t t = host_us() - offset_us;
    tv->tv_sec = static_cast<time_t>(t / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(t % 1000000);
}

int fast_limit = 8;

bool fast() {
    int n = 0;
    const Uint8* k = key_state(&n);
    return bindings::held(keys, bindings::FAST, k, n, pad());
}

void skip(int64_t us) {
    offset_us -= us;
}

const Uint8* key_state(int* n) {
    static Uint8 copy[SDLK_LAST];
    const Uint8* k = SDL_GetKeyState(n);
    if (swallowed == SDLK_UNKNOWN || *n > SDLK_LAST) return k;
    std::memcpy(copy, k, static_cast<size_t>(*n));
    copy[swallowed] = 0;
    return copy;
}

bool has_pad() {
    return joystick != nullptr;
}

const bindings::PadState* pad() {
    if (!joystick) return nullptr;
    // Read by SDL_PumpEvents, which every tick runs before this.
    const int axes = SDL_JoystickNumAxes(joystick);
    const int buttons = SDL_JoystickNumButtons(joystick);
    const int hats = SDL_JoystickNumHats(joystick);
    for (int i = 0; i < bindings::PadState::N; ++i) {
        pad_now.axis[i] = i < axes ? SDL_JoystickGetAxis(joystick, i) : 0;
        pad_now.button[i] = i < buttons ? SDL_JoystickGetButton(joystick, i) : 0;
        pad_now.hat[i] = i < hats ? SDL_JoystickGetHat(joystick, i) : 0;
    }
    return &pad_now;
}

void open_pad() {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0) return;
    if (SDL_NumJoysticks() > 0) joystick = SDL_JoystickOpen(0);
    if (joystick) {
        SDL_JoystickEventState(SDL_ENABLE);
    } else {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}

void update_sound() {
    sound_silenced = paused || muted || fast();
}

}  // namespace control
