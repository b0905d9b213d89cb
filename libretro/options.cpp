#include "options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "lcdcolours.h"

namespace retro {

namespace {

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

constexpr const char* OPT_PROFILE = "vmu_profile";
constexpr const char* OPT_RC = "vmu_rc_hz";
constexpr const char* OPT_FPS = "vmu_frame_rate";
constexpr const char* OPT_COLOURS = "vmu_lcd_colours";
constexpr const char* OPT_VOLUME = "vmu_volume";

retro_core_option_v2_category categories[] = {
    {"machine", "Machine", "Which machine runs the game, and its clock."},
    {"lcd", "LCD", "How the handheld's display is drawn."},
    {"sound", "Sound", "The tone."},
    {"timing", "Frames", "How emulated time is cut into the front end's frames."},
    {nullptr, nullptr, nullptr},
};

// The first value of each is its default.
retro_core_option_v2_definition definitions[] = {
    {OPT_PROFILE,
     "Machine",
     nullptr,
     "Handheld: the handheld as it behaves, for games made for it (they run at their own "
     "speed and pitch). Standard: the machine this emulator was first written against, for "
     "games made for this emulator and results that must match its desktop program. Applies "
     "from the next start or reset.",
     nullptr,
     "machine",
     {{"hardware", "Handheld (for the handheld's games)"},
      {"standard", "Standard (for games made for this emulator)"},
      {nullptr, nullptr}},
     "hardware"},
    {OPT_RC,
     "RC oscillator",
     nullptr,
     "The rate of the handheld's RC oscillator, which games pick for speed; the real one is "
     "not known exactly. Handheld machine only; applies from the next start or reset.",
     nullptr,
     "machine",
     {{"800000", "800 kHz"},
      {"600000", "600 kHz"},
      {"700000", "700 kHz"},
      {"1000000", "1 MHz"},
      {nullptr, nullptr}},
     "800000"},
    {OPT_COLOURS,
     "LCD colours",
     "Colours",
     "The lit and unlit dots' colours. Shows at the next frame.",
     nullptr,
     "lcd",
     {{"violet on green", "Violet on green"},
      {"black on white", "Black on white"},
      {"white on black", "White on black"},
      {nullptr, nullptr}},
     "violet on green"},
    {OPT_VOLUME,
     "Volume",
     nullptr,
     "The tone's loudness.",
     nullptr,
     "sound",
     {{"50", "50%"},
      {"0", "0% (silent)"},
      {"10", "10%"},
      {"20", "20%"},
      {"30", "30%"},
      {"40", "40%"},
      {"60", "60%"},
      {"70", "70%"},
      {"80", "80%"},
      {"90", "90%"},
      {"100", "100%"},
      {nullptr, nullptr}},
     "50"},
    {OPT_FPS,
     "Frame rate",
     nullptr,
     "60: a frame is 1/60 s of the handheld's time (one or two of its 10 ms ticks), for a "
     "60 Hz screen with vsync. 100: a frame is one tick, as the desktop program draws; above "
     "a 60 Hz screen's rate the front end then paces by the sound.",
     nullptr,
     "timing",
     {{"60", "60 frames a second"},
      {"100", "100 frames a second (a tick a frame)"},
      {nullptr, nullptr}},
     "60"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

constexpr int OPTIONS = sizeof definitions / sizeof definitions[0] - 1;

// The same options as v0 variables: "Description; default|other|...".
std::string v0_text[OPTIONS];
retro_variable variables[OPTIONS + 1];

const char* option(retro_environment_t cb, const char* key) {
    retro_variable v{key, nullptr};
    if (!cb || !cb(RETRO_ENVIRONMENT_GET_VARIABLE, &v)) return nullptr;
    return v.value;
}

uint16_t rgb565(Rgb c) {
    return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

int number(const char* v, int lo, int hi, int fallback) {
    if (!v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end != v && *end == 0 && n >= lo && n <= hi ? static_cast<int>(n) : fallback;
}

}  // namespace

int declare_options(retro_environment_t cb) {
    unsigned version = 0;
    if (cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2) {
        retro_core_options_v2 v2{categories, definitions};
        if (cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &v2)) return 2;
    }
    for (int i = 0; i < OPTIONS; i++) {
        const retro_core_option_v2_definition& d = definitions[i];
        std::string& t = v0_text[i];
        t = d.desc;
        if (std::strcmp(d.key, OPT_PROFILE) == 0)
            t += " (standard: for games made for this emulator; from the next start or reset)";
        else if (std::strcmp(d.key, OPT_RC) == 0)
            t += " in Hz (handheld machine, from the next start or reset)";
        t += "; ";
        for (int k = 0; d.values[k].value; k++) t += std::string(k ? "|" : "") + d.values[k].value;
        variables[i] = {d.key, t.c_str()};
    }
    variables[OPTIONS] = {nullptr, nullptr};
    cb(RETRO_ENVIRONMENT_SET_VARIABLES, variables);
    return 0;
}

Options read_options(retro_environment_t cb) {
    Options o{};
    // "default" is the standard machine's value from before it had its name.
    const char* profile = option(cb, OPT_PROFILE);
    o.profile =
        profile && (std::strcmp(profile, "standard") == 0 || std::strcmp(profile, "default") == 0)
            ? Profile::Default
            : Profile::Hardware;
    o.rc_hz = number(option(cb, OPT_RC), RC_HZ_MIN, RC_HZ_MAX, RC_HZ_DEFAULT);
    o.fps = number(option(cb, OPT_FPS), 60, 100, 60) == 100 ? 100 : 60;
    o.volume = number(option(cb, OPT_VOLUME), 0, 100, 50);
    const Palette* p = &palettes[0];
    if (const char* v = option(cb, OPT_COLOURS))
        for (const Palette& q : palettes)
            if (std::strcmp(v, q.name) == 0) p = &q;
    o.lit = rgb565(p->lit);
    o.unlit = rgb565(p->unlit);
    return o;
}

}  // namespace retro
