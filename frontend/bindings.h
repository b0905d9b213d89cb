// What the host's keys and gamepad do: the handheld's pad and buttons, and the program's own
// keys. Each action has a few bindings; the defaults are the console's keys plus a gamepad.
#pragma once

#include <SDL/SDL.h>

#include <string>

namespace bindings {

// The first eight are the handheld's buttons, in P3 bit order.
enum Action {
    UP,
    DOWN,
    LEFT,
    RIGHT,
    A,
    B,
    MODE,
    SLEEP,
    QUIT,  // back to the menu, read from the key state like the buttons
    PAUSE,
    FAST,  // held
    MUTE,
    VOLUME_UP,
    VOLUME_DOWN,
    SCREENSHOT,
    SAVE_STATE,
    LOAD_STATE,
    FULLSCREEN,
    VIEW,    // the LCD alone, or the whole display
    HELP,    // the keys, over the picture
    SLOT_1,  // the slot F5 and F9 save and load
    SLOT_2,
    SLOT_3,
    SLOT_4,
    ACTION_COUNT
};
constexpr int BUTTON_COUNT = 8;

struct Binding {
    enum Kind { NONE, KEY, JOY_BUTTON, JOY_AXIS, JOY_HAT } kind = NONE;
    int index = 0;  // key symbol, or button / axis / hat number
    int dir = 0;    // axis: -1 or +1; hat: SDL_HAT_UP, ... mask
};
constexpr int MAX_BINDINGS = 4;
struct Map {
    Binding b[ACTION_COUNT][MAX_BINDINGS];
};

// An axis counts as pressed beyond this (of 32767).
constexpr int AXIS_THRESHOLD = 16384;

// The name of an action as the config file writes it ("up", "fast-forward", ...).
const char* action_name(int action);
int action_by_name(const std::string& name);  // -1 for none

Map defaults();
// "left ctrl", "joy button 3", "joy axis 1-", "joy hat up": false for anything else. Key names
// are the library's own, any case; the video subsystem must be up for them.
bool parse(const std::string& text, Binding& out);
std::string describe(const Binding& b);

// What the gamepad shows now; plain values so tests can make one up.
struct PadState {
    static constexpr int N = 32;
    Sint16 axis[N] = {};
    Uint8 button[N] = {};
    Uint8 hat[N] = {};
};
// Whether any binding of the action is down, with the keyboard state `keys` (n entries) and
// the gamepad state (null: none).
bool held(const Map& m, int action, const Uint8* keys, int n, const PadState* pad);
// The action an event starts (a key or gamepad button going down, an axis or hat moving onto a
// bound direction), or -1.
int pressed_by(const Map& m, const SDL_Event& e);

}  // namespace bindings
