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
#include "lcdcolours.h"
#include "loadnote.h"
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

struct Palette {
    const char* name;
    Rgb lit, unlit;
};
// The first is the desktop's.
constexpr Palette palettes[] = {
    {"violet on green", LCD_LIT, LCD_UNLIT},
    {"black on white", {0, 0, 0}, {255, 255, 255}},
    {"white on black", {255, 255, 255}, {0, 0, 0}},
};
constexpr const char* OPT_COLOURS = "vmu_lcd_colours";
constexpr const char* OPT_PROFILE = "vmu_profile";
constexpr const char* OPT_RC = "vmu_rc_hz";
const retro_variable variables[] = {
    {OPT_COLOURS, "LCD colours; violet on green|black on white|white on black"},
    {OPT_PROFILE, "Machine (from the next start or reset); default|hardware"},
    {OPT_RC,
     "RC oscillator in Hz (hardware machine, from the next start or reset); "
     "800000|600000|700000|1000000"},
    {nullptr, nullptr},
};
// What the options ask of the machine; it gets them when a game starts.
Profile wanted_profile = Profile::Default;
int32_t wanted_rc_hz = RC_HZ_DEFAULT;

uint16_t rgb565(Rgb c) {
    return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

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
    retro_message m{msg, 3 * retro::FPS};
    if (!environ_cb || !environ_cb(RETRO_ENVIRONMENT_SET_MESSAGE, &m))
        log(RETRO_LOG_INFO, "%s", msg);
}

const char* option(const char* key) {
    retro_variable v{key, nullptr};
    if (!environ_cb || !environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &v)) return nullptr;
    return v.value;
}

void read_options() {
    const char* profile = option(OPT_PROFILE);
    const Profile want =
        profile && std::strcmp(profile, "hardware") == 0 ? Profile::Hardware : Profile::Default;
    const char* rc = option(OPT_RC);
    const int32_t rc_hz = rc ? static_cast<int32_t>(std::strtol(rc, nullptr, 10)) : 0;
    const int32_t want_rc = rc_hz >= 10000 && rc_hz <= 20000000 ? rc_hz : RC_HZ_DEFAULT;
    if (loaded && want != wanted_profile)
        show(want == Profile::Hardware ? "The hardware profile applies from the next reset."
                                       : "The default profile applies from the next reset.");
    else if (loaded && want_rc != wanted_rc_hz)
        show("The RC oscillator's rate applies from the next reset.");
    wanted_profile = want;
    wanted_rc_hz = want_rc;

    const Palette* p = &palettes[0];
    if (const char* v = option(OPT_COLOURS))
        for (const Palette& q : palettes)
            if (std::strcmp(v, q.name) == 0) p = &q;
    fr.lit = rgb565(p->lit);
    fr.unlit = rgb565(p->unlit);
    retro::paint_frame();
}

void start_game() {
    vm.profile = wanted_profile;
    vm.rc_hz = wanted_rc_hz;
    resetcpu();
    vm.cyclesum = 0;
    vm.tickcount = 0;
    retro::reset_host();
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
    cb(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
    retro_log_callback logging{};
    log_cb = cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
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
    info->library_version = VMU_VERSION;
    info->valid_extensions = "vms|dci|bin|vmu";
    info->need_fullpath = true;  // the desktop's loaders read the file themselves
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    std::memset(info, 0, sizeof *info);
    info->geometry.base_width = info->geometry.max_width = LCD_W;
    info->geometry.base_height = info->geometry.max_height = LCD_H;
    info->geometry.aspect_ratio = static_cast<float>(LCD_W) / LCD_H;  // square dots
    info->timing.fps = retro::FPS;
    info->timing.sample_rate = TONE_RATE;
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

    read_options();
    vm.hasbios = 0;
    vm.profile = wanted_profile;  // the loader's rules follow it
    if (!loadflash(game->path)) {
        char msg[900];
        const std::string note = load_note(game->path, load_fault);
        const char* what = load_fault == LoadFault::Unreadable ? "not a game or memory card image"
                           : load_fault == LoadFault::SaveData ? ""
                                                               : load_fault_text(load_fault);
        std::snprintf(msg, sizeof msg, "%s: %s%s%s", game->path, what,
                      note.empty() || !*what ? "" : ". ", note.c_str());
        log(RETRO_LOG_ERROR, "%s", msg);
        show(msg);
        return false;
    }
    start_game();
    loaded = true;
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) {
    return false;
}

RETRO_API void retro_unload_game() {
    loaded = false;
}

RETRO_API void retro_reset() {
    if (loaded) start_game();  // the flash, and so the save, stays
}

RETRO_API void retro_run() {
    bool changed = false;
    if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed) && changed) read_options();

    input_poll_cb();
    fr.wanted = 0;
    for (const PadKey& k : pad_keys)
        if (input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, k.id))
            fr.wanted |= static_cast<uint8_t>(1u << k.button);

    if (!retro::run_tick()) {
        // The game left through the firmware: start it again, as the handheld's menu would.
        show("The game has exited; it starts again.");
        start_game();
    }
    retro::finish_audio();
    video_cb(fr.video, LCD_W, LCD_H, sizeof fr.video[0]);
    if (fr.samples) audio_batch_cb(fr.audio, static_cast<size_t>(fr.samples));
}

RETRO_API size_t retro_serialize_size() {
    return retro::state_size();
}

RETRO_API bool retro_serialize(void* data, size_t size) {
    return retro::save_state(static_cast<uint8_t*>(data), size);
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    const char* why = retro::load_state(static_cast<const uint8_t*>(data), size);
    if (why) log(RETRO_LOG_ERROR, "state not loaded: %s", why);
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
