/*
 * Offers the player's choices to a libretro front end and turns the answers back into plain
 * values. One table of definitions feeds both forms of declaration: it is handed over as it stands
 * in the v2 form, or flattened into one string an option for the older variables. Reading starts
 * from the same keys, fetches each value as text, and checks it again before it reaches an
 * Options. Nothing read is kept here, so each read asks the front end anew.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace retro {

namespace {

// Front ends store a player's choice under these keys, so a renamed key loses the saved choice.
// The table and read_options share them.
constexpr const char* OPT_PROFILE = "vmu_profile";
constexpr const char* OPT_RC = "vmu_rc_hz";
constexpr const char* OPT_FPS = "vmu_frame_rate";
constexpr const char* OPT_PALETTE = "vmu_palette";
constexpr const char* OPT_LCD = "vmu_lcd";
constexpr const char* OPT_DOTS = "vmu_lcd_dots";
constexpr const char* OPT_VOLUME = "vmu_volume";

// The first string of each entry is what a definition names as its category, so the two must
// match; the null entry ends the list.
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
    {OPT_LCD,
     "LCD response",
     "Response",
     "Sharp: each frame shows the dots as the game last drew them. Smooth: as the handheld's "
     "slow panel shows them, each dot's shade from the time it was lit, so pictures a game "
     "flips faster than the frames show as greys and none is torn. By machine: smooth on the "
     "handheld's machine, sharp on the standard one.",
     nullptr,
     "lcd",
     {{"auto", "By machine"}, {"sharp", "Sharp"}, {"smooth", "Smooth"}, {nullptr, nullptr}},
     "auto"},
    {OPT_PALETTE,
     "LCD palette",
     "Palette",
     "The lit and unlit dots' colours (shades lie between them): the desktop's violet on green, "
     "dark dots on the handheld's grey-green, black on white, or white on black. Shows at the "
     "next frame.",
     nullptr,
     "lcd",
     {{"default", "Violet on green"},
      {"panel", "Handheld's panel"},
      {"contrast", "Black on white"},
      {"inverted", "White on black"},
      {nullptr, nullptr}},
     "default"},
    {OPT_DOTS,
     "LCD dot look",
     "Dot look",
     "Flat: each dot a square of its colour. Matrix: the panel's dots with a thin gap between "
     "them, the unlit ones faintly visible.",
     nullptr,
     "lcd",
     {{"flat", "Flat"}, {"matrix", "Matrix"}, {nullptr, nullptr}},
     "flat"},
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

// Leaves out the null entry that ends the table: eight entries make 7 options.
constexpr int OPTIONS = sizeof definitions / sizeof definitions[0] - 1;

// The same options as v0 variables: "Description; default|other|...".
std::string v0_text[OPTIONS];
// Static, as are the strings its entries point into, so the pointers stay good after
// declare_options returns. The extra place holds the null entry.
retro_variable variables[OPTIONS + 1];

// Null when there is no callback, the call fails or no value is set, so callers need one test for
// all of these. The text belongs to the front end.
const char* option(retro_environment_t cb, const char* key) {
    retro_variable v{key, nullptr};
    if (!cb || !cb(RETRO_ENVIRONMENT_GET_VARIABLE, &v)) return nullptr;
    return v.value;
}

// The whole text must be a decimal number from lo to hi: "60" gives 60, while "60 Hz" stops at the
// space and gives the fallback, as does an empty text, where no digit is read.
int number(const char* v, int lo, int hi, int fallback) {
    if (!v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end != v && *end == 0 && n >= lo && n <= hi ? static_cast<int>(n) : fallback;
}

}  // namespace

// Needs a callback that is not null, unlike read_options.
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
        // The v0 form has no field for a description, so the limits of these two go into the
        // label.
        if (std::strcmp(d.key, OPT_PROFILE) == 0)
            t += " (standard: for games made for this emulator; from the next start or reset)";
        else if (std::strcmp(d.key, OPT_RC) == 0)
            t += " in Hz (handheld machine, from the next start or reset)";
        t += "; ";
        // Only the first value goes without a bar, and it is the v0 default, hence the table's
        // order: the frame rate becomes "Frame rate; 60|100".
        for (int k = 0; d.values[k].value; k++) t += std::string(k ? "|" : "") + d.values[k].value;
        // Taken only once the string is complete, since appending can move its buffer.
        variables[i] = {d.key, t.c_str()};
    }
    variables[OPTIONS] = {nullptr, nullptr};
    cb(RETRO_ENVIRONMENT_SET_VARIABLES, variables);
    return 0;
}

// With a null callback each option falls back to its default.
Options read_options(retro_environment_t cb) {
    Options o{};
    // "default" is the standard machine's value from before it had its name.
    const char* profile = option(cb, OPT_PROFILE);
    o.profile =
        profile && (std::strcmp(profile, "standard") == 0 || std::strcmp(profile, "default") == 0)
            ? Profile::Default
            : Profile::Hardware;
    o.rc_hz = number(option(cb, OPT_RC), RC_HZ_MIN, RC_HZ_MAX, RC_HZ_DEFAULT);
    // A number between the two, such as 75, passes the range check but still becomes 60. With 60
    // or 100 as settings.fps, the carries in host.cpp stay below 100, the limit load_state holds
    // them to.
    o.fps = number(option(cb, OPT_FPS), 60, 100, 60) == 100 ? 100 : 60;
    o.volume = number(option(cb, OPT_VOLUME), 0, 100, 50);
    const char* palette = option(cb, OPT_PALETTE);
    o.palette = palette ? find_lcd_palette(palette) : nullptr;
    // Covers both an option without a value and a name the lookup does not find, so palette is
    // never null.
    if (!o.palette) o.palette = &LCD_PALETTES[0];
    const char* look = option(cb, OPT_LCD);
    // "auto" has no test of its own and ends in the last case with unknown values. ByMachine is
    // passed on as it is, not settled from o.profile here.
    o.look = !look                              ? LcdLook::ByMachine
             : std::strcmp(look, "sharp") == 0  ? LcdLook::Sharp
             : std::strcmp(look, "smooth") == 0 ? LcdLook::Smooth
                                                : LcdLook::ByMachine;
    const char* dots = option(cb, OPT_DOTS);
    o.dots = dots && std::strcmp(dots, "matrix") == 0;
    return o;
}

}  // namespace retro
