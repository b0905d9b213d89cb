// Option parsing of vmu-headless.
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "runner.h"

namespace headless {

namespace {

// Turns the command line into settings in one pass over argv. parse_args fills the Options it
// returns and writes the run's own settings straight into the global run, so it has to come before
// the code that reads them. Rules that join two options are checked after the loop, so the order
// of the arguments does not matter to them. A fault goes to bad(), which prints and exits, so no
// error is handed back; the key script reader uses bad() and parse_uint too.
constexpr const char* USAGE =
    "usage: vmu-headless [--ticks N] [--realtime] [--input FILE] [--screenshot FILE] "
    "[--scale S] [--frames DIR] [--wav FILE] [--trace FILE] [--save-state FILE] "
    "[--load-state FILE] [--flash-out FILE] [--bios FILE] [--clock \"YYYY-MM-DD HH:MM:SS\"] "
    "[--hardware [--rc-hz HZ]] [--save-dir DIR] [--symbols FILE] [--until PLACE] "
    "[--expect PLACE=VALUE]... [--timeout SECONDS] [--lcd sharp|smooth] [--palette NAME] "
    "[--dots] GAME\n"
    "exit status: 0 the game exited or --until was reached, 1 a file failed, 2 bad arguments,\n"
    "3 the tick limit was reached, 4 an --expect failed or the game left before --until,\n"
    "5 --timeout ran out, 128+N signal N\n";

}  // namespace

// Callers rely on this not returning: the code after a failed check runs on as if the value were
// good.
[[noreturn]] void bad(const std::string& why) {
    std::fprintf(stderr, "vmu-headless: %s\n%s", why.c_str(), USAGE);
    std::exit(2);
}

// Signs, spaces and an empty string are refused, and *out is written on success alone. max must be
// at least 9, or max - d would wrap for a larger digit.
bool parse_uint(const char* s, uint64_t max, uint64_t* out) {
    if (!*s) return false;
    uint64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        const uint64_t d = static_cast<uint64_t>(*s - '0');
        // Tested before the step so that v * 10 + d can neither pass max nor overflow. With max 64
        // and v 6, digit 4 gives (64 - 4) / 10 = 6 and passes; digit 5 gives 5 and is refused.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

Options parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // Acts as soon as it is met: a bad argument before it still ends with status 2, and those
        // after it are not looked at.
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        if (a == "--realtime") {
            run.realtime = true;
            continue;
        }
        if (a == "--hardware") {
            o.hardware = true;
            continue;
        }
        if (a == "--dots") {
            o.dots = true;
            continue;
        }
        // A lone "-" is not an option and is taken as the game's name.
        if (a.size() > 1 && a[0] == '-') {
            // Stays null for the options whose value needs more than a copy; the chain further
            // down handles those.
            std::string* target = nullptr;
            if (a == "--input")
                target = &o.input;
            else if (a == "--screenshot")
                target = &o.screenshot;
            else if (a == "--wav")
                target = &o.wav;
            else if (a == "--trace")
                target = &o.trace;
            else if (a == "--save-state")
                target = &o.save_state;
            else if (a == "--load-state")
                target = &o.load_state;
            else if (a == "--flash-out")
                target = &o.flash_out;
            else if (a == "--bios")
                target = &o.bios;
            else if (a == "--frames")
                target = &run.frames_dir;
            else if (a == "--save-dir")
                target = &run.saves.dir;
            else if (a == "--until")
                target = &o.until;
            else if (a == "--symbols")
                target = &o.symbols;
            else if (a == "--lcd")
                target = &o.lcd;
            else if (a == "--palette")
                target = &o.palette;
            else if (a != "--ticks" && a != "--scale" && a != "--clock" && a != "--rc-hz" &&
                     a != "--expect" && a != "--timeout")
                bad("unknown option " + a);
            if (i + 1 >= argc) bad(a + " needs a value");
            // The next argument is the value whatever it looks like, even if it starts with a
            // dash.
            const char* v = argv[++i];
            if (target) {
                // Empty is refused because the checks after the loop read an empty string as not
                // given.
                if (!*v) bad(a + " needs a value");
                *target = v;
            } else if (a == "--ticks") {
                if (!parse_uint(v, MAX_TICKS, &run.tick_limit) || run.tick_limit == 0)
                    bad("--ticks takes a whole number from 1 to " + std::to_string(MAX_TICKS));
                run.has_limit = true;
            } else if (a == "--rc-hz") {
                if (!parse_uint(v, RC_HZ_MAX, &o.rc_hz) || o.rc_hz < RC_HZ_MIN)
                    bad("--rc-hz takes a whole number from " + std::to_string(RC_HZ_MIN) + " to " +
                        std::to_string(RC_HZ_MAX));
            } else if (a == "--expect") {
                if (!*v || std::strchr(v, '=') == nullptr) bad("--expect takes PLACE=VALUE");
                o.expects.push_back(v);
            } else if (a == "--timeout") {
                char* end = nullptr;
                const double t = std::strtod(v, &end);
                // !(t > 0) also catches NaN, which t <= 0 would let through; *end catches trailing
                // text, as in 5s.
                if (!*v || *end || !(t > 0) || t > 1e6)
                    bad("--timeout takes a number of seconds above 0, at most 1000000");
                o.timeout_s = t;
            } else if (a == "--scale") {
                uint64_t s;
                if (!parse_uint(v, 64, &s) || s == 0) bad("--scale takes a whole number 1-64");
                run.scale = static_cast<int>(s);
            } else {
                // Reached by elimination: an option added to the list of names above needs its own
                // branch before this one.
                if (!parse_clock(v, &o.clock))
                    bad("--clock takes a valid \"YYYY-MM-DD HH:MM:SS\" from 1900 to 9999");
                o.has_clock = true;
            }
            continue;
        }
        if (!o.game.empty()) bad("more than one game given");
        o.game = a;
    }
    if (o.load_state.empty() && o.game.empty()) bad("no game given");
    if (!o.load_state.empty() && !o.game.empty())
        bad("a saved state holds its game: give either GAME or --load-state");
    if (!o.load_state.empty() && !o.bios.empty())
        bad("a saved state holds its BIOS: --bios does not go with --load-state");
    if (!o.load_state.empty() && (o.hardware || o.rc_hz))
        bad("a saved state holds its profile: --hardware and --rc-hz do not go with --load-state");
    if (o.rc_hz && !o.hardware) bad("--rc-hz goes with --hardware");
    if (!o.lcd.empty() && o.lcd != "sharp" && o.lcd != "smooth") bad("--lcd takes sharp or smooth");
    if (!find_lcd_palette(o.palette)) bad("--palette takes one of " + lcd_palette_names());
    if (!o.load_state.empty() && !run.saves.dir.empty())
        bad("a save belongs to a game file: --save-dir does not go with --load-state");
    return o;
}

}  // namespace headless
