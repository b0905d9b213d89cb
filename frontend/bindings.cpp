// Key and gamepad bindings: see bindings.h.
#include "bindings.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace bindings {
namespace {

// Translates between binding texts, Binding values and SDL input. parse and describe convert a
// single binding to and from text, defaults fills a Map, and two functions look actions up in that
// Map: held polls the current key and pad state, while pressed_by matches one event. An action is
// a plain number that indexes both this table and Map::b, so the names here must stay in the order
// of the action numbers.
constexpr const char* kNames[ACTION_COUNT] = {
    "up",         "down",       "left",       "right",        "a",    "b",         "mode",
    "sleep",      "quit",       "pause",      "fast-forward", "mute", "volume-up", "volume-down",
    "screenshot", "save-state", "load-state", "fullscreen",   "view", "help",      "slot-1",
    "slot-2",     "slot-3",     "slot-4"};

// Shared by parse and describe, so both use the same words. Only the four single directions have
// names; a diagonal cannot be written as a binding.
constexpr struct {
    const char* name;
    int mask;
} kHats[] = {
    {"up", SDL_HAT_UP}, {"down", SDL_HAT_DOWN}, {"left", SDL_HAT_LEFT}, {"right", SDL_HAT_RIGHT}};

Binding key(SDLKey k) {
    Binding b;
    b.kind = Binding::KEY;
    b.index = k;
    return b;
}

// The meaning of dir depends on kind: -1 or 1 for an axis, an SDL hat mask for a hat, and 0 for a
// button, which does not use it.
Binding joy(Binding::Kind kind, int index, int dir = 0) {
    Binding b;
    b.kind = kind;
    b.index = index;
    b.dir = dir;
    return b;
}

// Digits only, at most two, as a number; -1 otherwise.
int small_number(const std::string& s) {
    // The length limit keeps n at 99 or less, so the sum cannot overflow however long the text is.
    if (s.empty() || s.size() > 2) return -1;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    // held uses this number as an index into the pad's arrays without a check of its own, so the
    // bound is applied here.
    return n < PadState::N ? n : -1;
}

// The prefix matches in any case. Text equal to the prefix alone is refused, so rest is never
// empty on success; on failure rest is left as it was.
bool starts(const std::string& s, const char* prefix, std::string& rest) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (s.size() <= n || strncasecmp(s.c_str(), prefix, n) != 0) return false;
    rest = s.substr(n);
    return true;
}

}  // namespace

// A number outside the table, such as the -1 of action_by_name, gives an empty string.
const char* action_name(int action) {
    return action >= 0 && action < ACTION_COUNT ? kNames[action] : "";
}

int action_by_name(const std::string& name) {
    for (int i = 0; i < ACTION_COUNT; ++i)
        if (strcasecmp(name.c_str(), kNames[i]) == 0) return i;
    return -1;
}

Map defaults() {
    Map m;
    const struct {
        Action a;
        Binding b[MAX_BINDINGS];
    } table[] = {
        {UP, {key(SDLK_UP), joy(Binding::JOY_HAT, 0, SDL_HAT_UP), joy(Binding::JOY_AXIS, 1, -1)}},
        {DOWN,
         {key(SDLK_DOWN), joy(Binding::JOY_HAT, 0, SDL_HAT_DOWN), joy(Binding::JOY_AXIS, 1, 1)}},
        {LEFT,
         {key(SDLK_LEFT), joy(Binding::JOY_HAT, 0, SDL_HAT_LEFT), joy(Binding::JOY_AXIS, 0, -1)}},
        {RIGHT,
         {key(SDLK_RIGHT), joy(Binding::JOY_HAT, 0, SDL_HAT_RIGHT), joy(Binding::JOY_AXIS, 0, 1)}},
        {A, {key(SDLK_LCTRL), joy(Binding::JOY_BUTTON, 0)}},
        {B, {key(SDLK_LALT), joy(Binding::JOY_BUTTON, 1)}},
        {MODE, {key(SDLK_ESCAPE), joy(Binding::JOY_BUTTON, 6)}},
        {SLEEP, {key(SDLK_RETURN), joy(Binding::JOY_BUTTON, 7)}},
        {QUIT, {key(SDLK_TAB)}},
        {PAUSE, {key(SDLK_p)}},
        {FAST, {key(SDLK_SPACE)}},
        {MUTE, {key(SDLK_m)}},
        {VOLUME_UP, {key(SDLK_PLUS), key(SDLK_EQUALS), key(SDLK_KP_PLUS)}},
        {VOLUME_DOWN, {key(SDLK_MINUS), key(SDLK_KP_MINUS)}},
        {SCREENSHOT, {key(SDLK_F12)}},
        {SAVE_STATE, {key(SDLK_F5)}},
        {LOAD_STATE, {key(SDLK_F9)}},
        {FULLSCREEN, {key(SDLK_F11)}},
        {VIEW, {key(SDLK_F10)}},
        {HELP, {key(SDLK_F1)}},
        {SLOT_1, {key(SDLK_1)}},
        {SLOT_2, {key(SDLK_2)}},
        {SLOT_3, {key(SDLK_3)}},
        {SLOT_4, {key(SDLK_4)}},
    };
    // Rows are placed by their action, so their order in the table does not matter. All
    // MAX_BINDINGS slots are copied, including those a row leaves at Binding's initial value.
    for (const auto& row : table)
        for (int i = 0; i < MAX_BINDINGS; ++i) m.b[row.a][i] = row.b[i];
    return m;
}

// The joystick forms are tried before key names, and once a prefix matches, a bad remainder fails
// at once and is not looked up as a key. out is written only on success.
bool parse(const std::string& text, Binding& out) {
    std::string rest;
    if (starts(text, "joy button ", rest)) {
        const int n = small_number(rest);
        if (n < 0) return false;
        out = joy(Binding::JOY_BUTTON, n);
        return true;
    }
    if (starts(text, "joy axis ", rest)) {
        const char sign = rest.empty() ? 0 : rest.back();
        if (sign != '+' && sign != '-') return false;
        // The sign is the last character and the rest is the number: "joy axis 1-" gives axis 1
        // with dir -1. A sign alone leaves an empty number, which small_number refuses.
        const int n = small_number(rest.substr(0, rest.size() - 1));
        if (n < 0) return false;
        out = joy(Binding::JOY_AXIS, n, sign == '+' ? 1 : -1);
        return true;
    }
    if (starts(text, "joy hat ", rest)) {
        int n = 0;  // "joy hat up" is hat 0; "joy hat 1 up" another one
        const size_t space = rest.find(' ');
        if (space != std::string::npos) {
            n = small_number(rest.substr(0, space));
            if (n < 0) return false;
            rest = rest.substr(space + 1);
        }
        for (const auto& h : kHats) {
            if (strcasecmp(rest.c_str(), h.name) == 0) {
                out = joy(Binding::JOY_HAT, n, h.mask);
                return true;
            }
        }
        return false;
    }
    if (strcasecmp(text.c_str(), "comma") == 0) {  // "," separates bindings
        out = key(SDLK_COMMA);
        return true;
    }
    // SDL has no lookup from name to key here, so each key value's name is compared, and the
    // lowest matching value wins. SDL names unnamed values "unknown key"; without that test, the
    // text "unknown key" would bind to one of them.
    for (int k = SDLK_FIRST + 1; k < SDLK_LAST; ++k) {
        const char* name = SDL_GetKeyName(static_cast<SDLKey>(k));
        if (name && strcasecmp(name, "unknown key") != 0 && strcasecmp(name, text.c_str()) == 0) {
            out = key(static_cast<SDLKey>(k));
            return true;
        }
    }
    return false;
}

// Uses the syntax parse reads: hat 0 is written without its number, and the comma key as a word,
// because a bare comma separates bindings.
std::string describe(const Binding& b) {
    char buf[64];
    switch (b.kind) {
        case Binding::KEY:
            if (b.index == SDLK_COMMA) return "comma";
            return SDL_GetKeyName(static_cast<SDLKey>(b.index));
        case Binding::JOY_BUTTON: std::snprintf(buf, sizeof buf, "joy button %d", b.index); break;
        case Binding::JOY_AXIS:
            std::snprintf(buf, sizeof buf, "joy axis %d%c", b.index, b.dir > 0 ? '+' : '-');
            break;
        case Binding::JOY_HAT: {
            const char* dir = "";
            for (const auto& h : kHats)
                if (h.mask == b.dir) dir = h.name;
            if (b.index == 0)
                std::snprintf(buf, sizeof buf, "joy hat %s", dir);
            else
                std::snprintf(buf, sizeof buf, "joy hat %d %s", b.index, dir);
            break;
        }
        default: return "";
    }
    return buf;
}

// One active binding is enough. keys is indexed by key symbol and n is its length, so a symbol
// beyond it counts as not held. A null pad skips the joystick bindings, and the keys still work.
bool held(const Map& m, int action, const Uint8* keys, int n, const PadState* pad) {
    for (const Binding& b : m.b[action]) {
        switch (b.kind) {
            case Binding::KEY:
                if (b.index < n && keys[b.index]) return true;
                break;
            case Binding::JOY_BUTTON:
                if (pad && pad->button[b.index]) return true;
                break;
            case Binding::JOY_AXIS:
                // Multiplying by dir lets one comparison serve both directions: with dir -1, a
                // reading of -20000 becomes 20000, and 20000 becomes -20000.
                if (pad && b.dir * pad->axis[b.index] > AXIS_THRESHOLD) return true;
                break;
            case Binding::JOY_HAT:
                // A bit test, so a diagonal holds two directions: up and right together are 1 | 2
                // = 3, which matches both masks.
                if (pad && (pad->hat[b.index] & b.dir)) return true;
                break;
            default: break;
        }
    }
    return false;
}

// Returns the lowest-numbered action that matches, so an event bound to several reports just one.
// Under the defaults, a hat moved to up and right gives "up" alone. Releases give -1.
int pressed_by(const Map& m, const SDL_Event& e) {
    for (int a = 0; a < ACTION_COUNT; ++a) {
        for (const Binding& b : m.b[a]) {
            switch (b.kind) {
                case Binding::KEY:
                    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == b.index) return a;
                    break;
                case Binding::JOY_BUTTON:
                    if (e.type == SDL_JOYBUTTONDOWN && e.jbutton.button == b.index) return a;
                    break;
                case Binding::JOY_AXIS:
                    // No earlier position is remembered, so each motion event beyond the threshold
                    // reports the action again, not only the one that crosses it. The 16-bit value
                    // is widened to int first, so -32768 times -1 is 32768 without overflow.
                    if (e.type == SDL_JOYAXISMOTION && e.jaxis.axis == b.index &&
                        b.dir * e.jaxis.value > AXIS_THRESHOLD)
                        return a;
                    break;
                case Binding::JOY_HAT:
                    if (e.type == SDL_JOYHATMOTION && e.jhat.hat == b.index &&
                        (e.jhat.value & b.dir))
                        return a;
                    break;
                default: break;
            }
        }
    }
    return -1;
}

}  // namespace bindings
