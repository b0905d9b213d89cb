// The browser's host: the LCD as an RGBA picture (host/lcdframe.h: the dots or the panel's
// shades, in a palette, flat or with the dot look) that the page puts on a canvas, the tone as
// a number the page gives to an oscillator, keys handed in by the page. Nothing here waits: the
// page calls web_run once per animation frame with the ticks that wall time asks for, and the
// core runs them unpaced.
#include "host.h"

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cpu.h"
#include "keys.h"
#include "lcdframe.h"
#include "loadnote.h"
#include "loadstate.h"
#include "savestore.h"
#include "snapshot.h"

namespace {

constexpr int BUTTONS = 8;

// An LCD colour as 0xRRGGBB for the page.
constexpr int32_t packed(const Rgb& c) {
    return (c.r << 16) | (c.g << 8) | c.b;
}

int32_t frames = 0;  // redraws so far: the picture changed

// How the page shows the LCD, and the picture as last painted.
struct Look {
    bool smooth = false;  // the shades of a slow panel, not the dots as drawn
    bool dots = false;    // the dot look, at scale
    int scale = 1;
    LcdColours colours = lcd_colours(LCD_PALETTES[0]);
    int palette = 0;
};
Look look;
LcdFrame frame;
std::vector<uint8_t> picture;
int32_t painted = -1;  // frames when the picture was last painted
int32_t tone = -1;

uint8_t wanted = 0;   // keys down on the page now
uint8_t latched = 0;  // keys that went down since the last poll, even if already up again
uint8_t held = 0;     // what the game has been told

bool running = false;

// Saves go through the shared store into /saves, a folder the page keeps in IndexedDB: it
// copies the folder there after every write the store makes (counted in written).
saves::Store store;
int32_t written = 0;
bool save_found = false;

// The flash differs from what the store last wrote or read.
bool unsaved() {
    return store.target != saves::Target::Off &&
           std::memcmp(vm.flash, store.on_disk.data(), FLASH_SIZE) != 0;
}

// Runs a store call, counting it when it saved a flash that was not saved before.
template <typename Fn>
void saving(Fn call) {
    const bool before = unsaved();
    call();
    if (before && !unsaved()) written++;
}

}  // namespace

// The five functions of host.h: hooks.host while this host runs.
namespace {

// The core keeps the picture it drew (lcd_drawn_rows); the page reads it from there.
void vmputpixel(int, int, int) {}

void redrawlcd() {
    frames++;
}

void sound(int value) {
    tone = value;
}

void waitforevents(timeval*) {}

void checkevents() {
    // A tap shorter than a tick still reaches the game: down at this poll, up at the next.
    // Presses before releases, as the desktop program reports one tick's keys.
    const uint8_t down = wanted | latched;
    latched = 0;
    report_buttons(held, down, static_cast<uint8_t>(~down));
}

}  // namespace

extern "C" {

// Loads a game from the page's file system with its save, and resets the machine in the given
// profile (0 the standard machine, 1 the handheld's hardware); 1 on success. The game before
// it is saved first.
EMSCRIPTEN_KEEPALIVE int web_load(const char* path, int profile) {
    if (running) saving([] { saves::end(store); });
    running = false;
    vm.profile = profile == 1 ? Profile::Hardware : Profile::Default;  // the loader follows it
    vm.rc_hz = 0;
    hooks.host = {vmputpixel, redrawlcd, sound, waitforevents, checkevents, nullptr};
    hooks.lcd_retained = true;  // the page repaints only after a change
    hooks.lcd_shades = look.smooth;
    store.dir = "/saves";
    hooks.loaded = [](const char* game) {
        const uint64_t as_loaded = saves::fnv1a(vm.flash, FLASH_SIZE);
        saves::begin(store, game);
        save_found = saves::fnv1a(vm.flash, FLASH_SIZE) != as_loaded;
    };
    if (!load_game(path, nullptr)) {
        const std::string note = load_note(path, vm.session.load_fault);
        if (!note.empty()) error_msg("%s: %s", path, note.c_str());
        return 0;
    }
    start_game();
    held = latched = 0;
    running = true;
    return 1;
}

// Runs n ticks of 10 ms without waiting; returns 1 while the game runs, 0 once it has exited.
EMSCRIPTEN_KEEPALIVE int web_run(int n) {
    if (!running || n <= 0) return running ? 1 : 0;
    const RunResult r = run_until(ticks_request(static_cast<uint64_t>(n)));
    if (r.stopped & (stop::EXIT | stop::QUIT)) {
        running = false;
        tone = -1;
        saving([] { saves::end(store); });
    } else if (store.pending || vm.session.flash_writes != store.seen_writes) {
        saving([] { saves::poll(store, static_cast<int64_t>(emscripten_get_now())); });
    }
    return running ? 1 : 0;
}

// Writes the save at once when the game changed its flash (the page is hidden or closing).
EMSCRIPTEN_KEEPALIVE void web_flush() {
    saving([] { saves::flush(store); });
}

// States: the machine's snapshot, then the tone as the host last heard it. The page keeps the
// bytes; the buffer here holds one state on its way in or out.
constexpr size_t STATE_SIZE = SNAPSHOT_SIZE + 4;
uint8_t state[STATE_SIZE];

EMSCRIPTEN_KEEPALIVE uint8_t* web_state() {
    return state;
}
EMSCRIPTEN_KEEPALIVE int web_state_size() {
    return static_cast<int>(STATE_SIZE);
}
// Saves the machine into the buffer; 1 on success.
EMSCRIPTEN_KEEPALIVE int web_save_state() {
    if (!running || !save_snapshot(state, STATE_SIZE)) return 0;
    SnapshotWriter w{state + SNAPSHOT_SIZE};
    w.i32(tone);
    return 1;
}
// Loads the n bytes in the buffer as the machine; null on success, else why not. The game's
// save store stays: a state's flash is saved like any the game writes.
EMSCRIPTEN_KEEPALIVE const char* web_load_state(int n) {
    if (!running) return "no game is running";
    if (n != static_cast<int>(STATE_SIZE)) return "not a state of this page";
    const SnapshotCheck c = load_snapshot(state, STATE_SIZE);
    switch (c.fault) {
        case SnapshotFault::NONE: break;
        case SnapshotFault::NOT_A_SNAPSHOT: return "not a state of this page";
        case SnapshotFault::VERSION: return "a state of another version of the page";
        case SnapshotFault::TRUNCATED: return "a truncated state";
        case SnapshotFault::DAMAGED: return "a damaged state";
    }
    SnapshotReader r{state + SNAPSHOT_SIZE};
    r.i32(tone);
    held = latched = 0;
    return nullptr;
}
EMSCRIPTEN_KEEPALIVE int web_profile() {
    return hardware_profile() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int web_written() {
    return written;
}
EMSCRIPTEN_KEEPALIVE int web_unsaved() {
    return unsaved() ? 1 : 0;
}
// The last load found a save of its game and put it into flash.
EMSCRIPTEN_KEEPALIVE int web_save_found() {
    return save_found ? 1 : 0;
}
// The game in play is a memory card, which is written back itself.
EMSCRIPTEN_KEEPALIVE int web_is_card() {
    return store.target == saves::Target::Card ? 1 : 0;
}

// Button n (0 up, 1 down, 2 left, 3 right, 4 A, 5 B, 6 MODE, 7 SLEEP) goes down or up.
EMSCRIPTEN_KEEPALIVE void web_key(int n, int down) {
    if (n < 0 || n >= BUTTONS) return;
    const uint8_t bit = static_cast<uint8_t>(1u << n);
    if (down) {
        wanted |= bit;
        latched |= bit;
    } else {
        wanted &= static_cast<uint8_t>(~bit);
    }
}

// How the LCD is shown: smooth (the panel's shades) or sharp, palette n of LCD_PALETTES (the
// first for one out of range), the dot look, and the picture's scale (whole pixels per dot,
// 1 to 64). The next web_paint paints afresh.
EMSCRIPTEN_KEEPALIVE void web_look(int smooth, int palette, int dots, int scale) {
    if (palette < 0 || palette >= LCD_PALETTE_COUNT) palette = 0;
    if (palette != look.palette) look.colours = lcd_colours(LCD_PALETTES[palette]);
    look.palette = palette;
    look.dots = dots != 0;
    look.scale = scale < 1 ? 1 : scale > 64 ? 64 : scale;
    if (look.smooth != (smooth != 0)) {
        look.smooth = smooth != 0;
        hooks.lcd_shades = look.smooth;
        if (look.smooth) lcd_shade_restart();
    }
    picture.assign(static_cast<size_t>(LCD_W * LCD_H) * look.scale * look.scale * 4, 0);
    painted = -1;
}
EMSCRIPTEN_KEEPALIVE int web_palettes() {
    return LCD_PALETTE_COUNT;
}
EMSCRIPTEN_KEEPALIVE const char* web_palette_name(int n) {
    return n >= 0 && n < LCD_PALETTE_COUNT ? LCD_PALETTES[n].name : "";
}

// The page's frame ends: the shades move on, and the picture is painted when it changed. 1
// when the page has a new picture to show (web_picture, LCD_W x LCD_H times the scale).
EMSCRIPTEN_KEEPALIVE int web_paint() {
    if (picture.empty()) web_look(look.smooth, look.palette, look.dots, look.scale);
    const bool shaded = look.smooth && lcd_shade_frame();
    if (!shaded && painted == frames) return 0;
    painted = frames;
    lcd_take(frame, look.smooth);
    paint_lcd_rgba(frame, look.colours, look.scale, look.dots, picture.data(),
                   static_cast<size_t>(LCD_W) * look.scale * 4);
    return 1;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* web_picture() {
    return picture.data();
}
EMSCRIPTEN_KEEPALIVE int web_frames() {
    return frames;
}
// The tone's pitch in Hz, 0 for silence: two toggles of the one-bit output per period.
EMSCRIPTEN_KEEPALIVE int web_tone_hz() {
    return tone > 0 ? 2 * tone : 0;
}
// The palette's lit or unlit colour as 0xRRGGBB, for the page around the LCD.
EMSCRIPTEN_KEEPALIVE int web_colour(int lit) {
    const LcdPalette& p = LCD_PALETTES[look.palette];
    return packed(lit ? p.lit : p.unlit);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* web_flash() {
    return vm.flash;
}
EMSCRIPTEN_KEEPALIVE int web_flash_size() {
    return FLASH_SIZE;
}

}  // extern "C"
