// The libretro API: one retro_run is one 10 ms tick of the machine, shown as a 48x40 frame
// (the dots, a blank row, the icons) and played as 65536 Hz stereo.
#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu.h"
#include "host.h"
#include "lcdshade.h"
#include "loadnote.h"
#include "options.h"
#include "retro_host.h"

using retro::fr;
using retro::hs;

namespace {

retro_environment_t environ_cb;
retro_video_refresh_t video_cb;
retro_audio_sample_batch_t audio_batch_cb;
retro_input_poll_t input_poll_cb;
retro_input_state_t input_state_cb;
retro_log_printf_t log_cb;
bool loaded = false;

// The pad by position: the handheld's A sits left of its B, as the RetroPad's B (bottom) sits
// left of its A (right), so A is the RetroPad's main button.
struct PadKey {
    unsigned id;
    int button;  // P3 bit
    const char* name;
};
constexpr PadKey pad_keys[retro::BUTTONS] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, 0, "Up"},      {RETRO_DEVICE_ID_JOYPAD_DOWN, 1, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, 2, "Left"},  {RETRO_DEVICE_ID_JOYPAD_RIGHT, 3, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_B, 4, "A"},        {RETRO_DEVICE_ID_JOYPAD_A, 5, "B"},
    {RETRO_DEVICE_ID_JOYPAD_START, 6, "Mode"}, {RETRO_DEVICE_ID_JOYPAD_SELECT, 7, "Sleep"},
};

// What the options ask of the machine; it gets them when a game starts.
Profile wanted_profile = Profile::Hardware;
int32_t wanted_rc_hz = RC_HZ_DEFAULT;
const LcdPalette* palette = nullptr;
retro::LcdLook look = retro::LcdLook::ByMachine;
bool can_dupe = false;
bool send_next = true;  // the next frame goes out even if unchanged
uint64_t frames_run = 0, frames_sent = 0;

void log(retro_log_level level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log(retro_log_level level, const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (log_cb)
        log_cb(level, "[vmu] %s\n", line);
    else
        std::fprintf(stderr, "[vmu] %s\n", line);
}

void show(const char* msg) {
    retro_message m{msg, 3 * static_cast<unsigned>(retro::settings.fps)};
    if (!environ_cb || !environ_cb(RETRO_ENVIRONMENT_SET_MESSAGE, &m))
        log(RETRO_LOG_INFO, "%s", msg);
}

// Tells the front end the frame rate and geometry after a change of rate.
void announce_timing();

// Sharp or smooth, from the option and the machine running.
void set_look() {
    const bool smooth = look == retro::LcdLook::Smooth ||
                        (look == retro::LcdLook::ByMachine && vm.profile == Profile::Hardware);
    if (smooth && !hooks.lcd_shades) {
        hooks.lcd_shades = true;
        lcd_shade_restart();  // from what the display shows now
    }
    hooks.lcd_shades = smooth;
    retro::settings.smooth = smooth;
    fr.dirty = true;
}

void apply_options() {
    const retro::Options o = retro::read_options(environ_cb);
    if (loaded && o.profile != wanted_profile)
        show(o.profile == Profile::Hardware ? "The handheld machine applies from the next reset."
                                            : "The standard machine applies from the next reset.");
    else if (loaded && o.rc_hz != wanted_rc_hz)
        show("The RC oscillator's rate applies from the next reset.");
    wanted_profile = o.profile;
    wanted_rc_hz = o.rc_hz;
    const bool new_rate = o.fps != retro::settings.fps;
    retro::settings.fps = o.fps;
    retro::settings.volume = o.volume;
    if (o.palette != palette || o.dots != retro::settings.dots) {
        palette = o.palette;
        retro::settings.colours = lcd_colours(*palette);
        retro::settings.dots = o.dots;
        fr.dirty = true;
    }
    if (o.look != look) {
        look = o.look;
        if (loaded) set_look();
    }
    if (loaded && new_rate) {
        retro::restart_pacing();
        announce_timing();
    }
}

// The loaded game from its reset, on the machine the options ask for.
void restart_game() {
    vm.profile = wanted_profile;
    vm.rc_hz = wanted_rc_hz;
    set_look();  // the shades are asked for before the reset
    start_game();
    retro::reset_host();
}

void fill_av_info(retro_system_av_info* info) {
    std::memset(info, 0, sizeof *info);
    // The dots at 4 pixels each: a window of a sensible size at the front end's own scale, and
    // room for the dots' look.
    info->geometry.base_width = info->geometry.max_width = retro::FRAME_W;
    info->geometry.base_height = info->geometry.max_height = retro::FRAME_H;
    info->geometry.aspect_ratio = static_cast<float>(LCD_W) / LCD_H;  // square dots
    info->timing.fps = retro::settings.fps;
    info->timing.sample_rate = TONE_RATE;
}

void announce_timing() {
    retro_system_av_info av;
    fill_av_info(&av);
    environ_cb(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &av);
}

// Where cheats and achievement tools find the machine's memories, at addresses of this map's
// own: RAM 0x0000 (bank 0, then bank 1), the registers 0x1000 (data address 0x100 on), display
// memory 0x2000 (three banks of 128), work RAM 0x3000, flash 0x10000. Registers and display
// memory act when the game writes them, so the front end may only read those.
void set_memory_maps() {
    static retro_memory_descriptor desc[] = {
        {RETRO_MEMDESC_SYSTEM_RAM, vm.ram, 0, 0x0000, 0, 0, sizeof vm.ram, "RAM"},
        {RETRO_MEMDESC_CONST, vm.sfr, 0, 0x1000, 0, 0, 0x80, "REGS"},
        {RETRO_MEMDESC_CONST | RETRO_MEMDESC_VIDEO_RAM, vm.xram, 0, 0x2000, 0, 0, sizeof vm.xram,
         "XRAM"},
        {0, vm.wram, 0, 0x3000, 0, 0, sizeof vm.wram, "WRAM"},
        {RETRO_MEMDESC_SAVE_RAM, vm.flash, 0, 0x10000, 0, 0, sizeof vm.flash, "FLASH"},
    };
    retro_memory_map map{desc, sizeof desc / sizeof desc[0]};
    environ_cb(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

}  // namespace

extern "C" {

RETRO_API unsigned retro_api_version() {
    return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t cb) {
    environ_cb = cb;
    bool no_game = false;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    retro_log_callback logging{};
    log_cb = cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
    const int form = retro::declare_options(cb);
    log(RETRO_LOG_INFO, "options declared in the v%d form", form);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) {
    video_cb = cb;
}
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    audio_batch_cb = cb;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) {
    input_poll_cb = cb;
}
RETRO_API void retro_set_input_state(retro_input_state_t cb) {
    input_state_cb = cb;
}

RETRO_API void retro_init() {
    retro::install_host();
}
RETRO_API void retro_deinit() {}

RETRO_API void retro_get_system_info(retro_system_info* info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "vmu";
    info->library_version = VMU_VERSION " (MIT licence)";
    info->valid_extensions = "vms|dci|bin|vmu";
    info->need_fullpath = true;  // the desktop's loaders read the file themselves
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    fill_av_info(info);
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const retro_game_info* game) {
    if (!game || !game->path) {
        log(RETRO_LOG_ERROR, "no game file given");
        return false;
    }
    retro_pixel_format fmt = RETRO_PIXEL_FORMAT_RGB565;
    if (!environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &fmt)) {
        log(RETRO_LOG_ERROR, "the front end cannot show RGB565 frames");
        return false;
    }
    retro_input_descriptor desc[retro::BUTTONS + 1] = {};
    for (int i = 0; i < retro::BUTTONS; i++)
        desc[i] = {0, RETRO_DEVICE_JOYPAD, 0, pad_keys[i].id, pad_keys[i].name};
    environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, desc);

    apply_options();
    vm.profile = wanted_profile;  // the loader's rules follow it
    if (!load_game(game->path, nullptr)) {
        char msg[900];
        const std::string note = load_note(game->path, vm.session.load_fault);
        const char* what =
            vm.session.load_fault == LoadFault::Unreadable ? "not a game or memory card image"
            : vm.session.load_fault == LoadFault::SaveData ? ""
                                                           : load_fault_text(vm.session.load_fault);
        std::snprintf(msg, sizeof msg, "%s: %s%s%s", game->path, what,
                      note.empty() || !*what ? "" : ". ", note.c_str());
        log(RETRO_LOG_ERROR, "%s", msg);
        show(msg);
        return false;
    }
    restart_game();
    set_memory_maps();
    can_dupe = false;
    environ_cb(RETRO_ENVIRONMENT_GET_CAN_DUPE, &can_dupe);
    send_next = true;
    frames_run = frames_sent = 0;
    loaded = true;
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) {
    return false;
}

RETRO_API void retro_unload_game() {
    if (loaded)
        log(RETRO_LOG_INFO, "%llu frames, %llu of them drawn, %llu repeated",
            static_cast<unsigned long long>(frames_run),
            static_cast<unsigned long long>(frames_sent),
            static_cast<unsigned long long>(frames_run - frames_sent));
    loaded = false;
}

RETRO_API void retro_reset() {
    if (loaded) restart_game();  // the flash, and so the save, stays
}

RETRO_API void retro_run() {
    bool changed = false;
    if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed) && changed) apply_options();

    input_poll_cb();
    fr.wanted = 0;
    for (const PadKey& k : pad_keys)
        if (input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, k.id))
            fr.wanted |= static_cast<uint8_t>(1u << k.button);

    if (!retro::run_frame()) {
        // The game left through the firmware: start it again, as the handheld's menu would.
        show("The game has exited; it starts again.");
        restart_game();
    }
    frames_run++;
    if (hooks.lcd_shades && lcd_shade_frame()) fr.dirty = true;
    if (fr.dirty || send_next || !can_dupe) {
        if (fr.dirty) retro::paint_frame();
        fr.dirty = send_next = false;
        frames_sent++;
        video_cb(fr.video, retro::FRAME_W, retro::FRAME_H, sizeof fr.video[0]);
    } else {
        video_cb(nullptr, retro::FRAME_W, retro::FRAME_H, sizeof fr.video[0]);  // unchanged
    }
    const int n = retro::take_audio();
    if (n) audio_batch_cb(fr.audio, static_cast<size_t>(n));
}

RETRO_API size_t retro_serialize_size() {
    return retro::state_size();
}

RETRO_API bool retro_serialize(void* data, size_t size) {
    // Run-ahead and rewind run frames whose pictures the front end throws away: the frame after
    // a state is taken always goes out.
    send_next = true;
    return retro::save_state(static_cast<uint8_t*>(data), size);
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    const char* why = retro::load_state(static_cast<const uint8_t*>(data), size);
    if (why) log(RETRO_LOG_ERROR, "state not loaded: %s", why);
    send_next = true;
    return !why;
}

RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API unsigned retro_get_region() {
    return RETRO_REGION_NTSC;
}

RETRO_API void* retro_get_memory_data(unsigned id) {
    switch (id) {
        case RETRO_MEMORY_SAVE_RAM: return vm.flash;
        case RETRO_MEMORY_SYSTEM_RAM: return vm.ram;
        default: return nullptr;
    }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    switch (id) {
        case RETRO_MEMORY_SAVE_RAM: return sizeof vm.flash;
        case RETRO_MEMORY_SYSTEM_RAM: return sizeof vm.ram;
        default: return 0;
    }
}

}  // extern "C"
