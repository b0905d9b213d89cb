// Command line and config file: see settings.h.
#include "settings.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "lcdframe.h"
#include "readfile.h"

#ifndef VMU_VERSION
// A fallback for a build that does not define the version itself. Such a definition has to be a
// quoted string, because it is printed with %s.
#define VMU_VERSION "0"
#endif

namespace {

// Digits only, so a sign or an inner space is refused. Three characters at most keep n at 999 or
// less, and leading zeros count towards them: "008" is 8, "0008" is refused. On failure out keeps
// its value.
bool parse_int(const std::string& s, int lo, int hi, int& out) {
    if (s.empty() || s.size() > 3) return false;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return false;
    out = n;
    return true;
}

// Compares without regard to case and leaves out alone when no word matches. read_config relies on
// the false result to go on and try the value as a list of keys.
bool parse_bool(const std::string& s, bool& out) {
    for (const char* yes : {"yes", "true", "on", "1"}) {
        if (strcasecmp(s.c_str(), yes) == 0) {
            out = true;
            return true;
        }
    }
    for (const char* no : {"no", "false", "off", "0"}) {
        if (strcasecmp(s.c_str(), no) == 0) {
            out = false;
            return true;
        }
    }
    return false;
}

// Like parse_int, but with room for the eight digits of 20000000; the largest eight-digit number,
// 99999999, still fits a 32-bit int. The limits are also written out in the messages of walk and
// read_config and in the help text, which have to follow a change.
bool parse_rc_hz(const std::string& s, int& out) {
    if (s.empty() || s.size() > 8) return false;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < RC_HZ_MIN || n > RC_HZ_MAX) return false;
    out = n;
    return true;
}

// d must not be empty, since back() has no meaning then; the callers test for that first. "roms"
// becomes "roms/", while "roms/" stays as it is.
std::string as_dir(std::string d) {
    if (d.back() != '/') d += '/';
    return d;
}

// '\r' is among the blanks so that a file with CRLF line ends reads the same. The test for an
// all-blank string has to come before substr, which throws when its start is npos.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Longest folder name a game path can start with (see nombreRom).
constexpr size_t kMaxDir = 3800;

// Returns the exit status for a bad argument, so that a caller can report and leave in one
// statement.
int bad(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, what.c_str(), program);
    return 2;
}

// Walks the arguments; with `apply` it sets s, without it only checks.
int walk(int argc, char** argv, Settings& s, bool apply) {
    // argc may be 0, and argv[0] is then null, which must not reach a %s.
    const char* prog = argc > 0 ? argv[0] : "vmu";
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i past it: in "--scale --view"
        // the word "--view" is the scale, and fails as a number. It has to run in both passes,
        // outside the tests of `apply`, or the second pass would read the value as an argument of
        // its own.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (options && a == "--") {
            // From here on even an argument that starts with '-' is the name of a game.
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            // Printed in the checking pass, which then ends the walk with status 0. Arguments
            // count in order: a bad one before --help gives 2, one after it is not looked at.
            if (!apply) print_help(prog);
            return 0;
        } else if (options && a == "--version") {
            if (!apply) std::printf("vmu %s\n", VMU_VERSION);
            return 0;
        } else if (options && a == "--scale") {
            int n = 0;
            if (!value(v) || !parse_int(v, 1, 8, n))
                return bad(prog, "--scale takes a whole number from 1 to 8");
            if (apply) {
                s.scale = n;
                s.scale_on_line = true;
            }
        } else if (options && a == "--view") {
            if (!value(v) || (v != "lcd" && v != "whole"))
                return bad(prog, "--view takes lcd or whole");
            if (apply) s.lcd_view = v == "lcd";
        } else if (options && a == "--fullscreen") {
            // The last of --fullscreen and --windowed wins, and either one overrides the config
            // file.
            if (apply) s.fullscreen = true;
        } else if (options && a == "--windowed") {
            if (apply) s.fullscreen = false;
        } else if (options && a == "--roms") {
            if (!value(v) || v.empty()) return bad(prog, "--roms takes a folder");
            if (v.size() > kMaxDir) return bad(prog, "--roms: the folder's name is too long");
            if (apply) s.roms = as_dir(v);
        } else if (options && a == "--hardware") {
            if (apply) s.machine = "hardware";
        } else if (options && a == "--rc-hz") {
            int n = 0;
            if (!value(v) || !parse_rc_hz(v, n))
                return bad(prog, "--rc-hz takes a whole number from 10000 to 20000000");
            if (apply) s.rc_hz = n;
        } else if (options && a == "--lcd") {
            if (!value(v) || (v != "sharp" && v != "smooth"))
                return bad(prog, "--lcd takes sharp or smooth");
            if (apply) s.lcd = v;
        } else if (options && a == "--palette") {
            // The lookup only tells whether the name exists; the name itself is what the settings
            // keep.
            if (!value(v) || !find_lcd_palette(v))
                return bad(prog, "--palette takes one of " + lcd_palette_names());
            if (apply) s.palette = v;
        } else if (options && a == "--dots") {
            if (apply) s.dots = true;
        } else if (options && a == "--no-saves") {
            if (apply) s.saves = false;
        } else if (options && a == "--config") {
            if (!value(v) || v.empty()) return bad(prog, "--config takes a file");
            s.config = v;  // needed before the file is read, so kept when only checking too
        } else if (options && a == "--save-dir") {
            if (!value(v) || v.empty()) return bad(prog, "--save-dir takes a folder");
            if (v.size() > kMaxDir) return bad(prog, "--save-dir: the folder's name is too long");
            if (apply) s.save_dir = as_dir(v);
        } else if (options && a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this branch and is taken as a game's name below.
            return bad(prog, "unknown option '" + a + "'");
        } else {
            // Only the checking pass refuses a second name, and it starts from an empty one in
            // scan_args' scratch settings.
            if (!s.game.empty() && !apply) return bad(prog, "one game at a time");
            s.game = a;
        }
    }
    // Negative, so it cannot be confused with the exit statuses 0 and 2 returned above.
    return RUN_ON;
}

}  // namespace

// Walks over a scratch Settings, so nothing but the config file's name gets through to s. That
// name is copied even when the result is an error, and is empty without --config.
int scan_args(int argc, char** argv, Settings& s) {
    Settings scratch;
    const int r = walk(argc, argv, scratch, false);
    // Only the config file's name is needed before the file is read.
    s.config = scratch.config;
    s.game.clear();
    return r;
}

// To be called after scan_args has returned RUN_ON for the same arguments, which is why the result
// of walk is dropped here, and after read_config, so that the command line wins.
void apply_args(int argc, char** argv, Settings& s) {
    s.game.clear();
    walk(argc, argv, s, true);
}

std::string default_config_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative path in the variable counts as unset, as the XDG base directory rules ask; the
    // test for '/' also covers an empty value.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/vmu/vmu.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.config/vmu/vmu.conf";
    return "";
}

std::string player_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The same choice as in default_config_path: an absolute XDG folder first, then HOME if it is
    // not empty.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/vmu/";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.local/share/vmu/";
    return "";
}

bool read_config(const std::string& path, bool must_exist, Settings& s) {
    std::string text, why;
    if (!read_file(path, FileKind::Config, &text, &why)) {
        // A FIFO, a device or a huge file is named even where a missing file is not.
        const bool refused = errno == ENODEV || errno == EFBIG || errno == EISDIR;
        // errno was looked at before any printing, since fprintf may change it. These cases are
        // reported even for the default path, but only must_exist turns them into a failure.
        if (refused)
            std::fprintf(stderr, "%s\n", why.c_str());
        else if (must_exist)
            std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        // Without must_exist a failed read counts as success: s keeps what it had, and s.config is
        // not set.
        return !must_exist;
    }
    LineReader in(text, FileKind::Config);
    std::string line;
    int number = 0;
    // Takes number by reference, so each message carries the line being read at that moment.
    auto complain = [&](const std::string& why) {
        std::fprintf(stderr, "%s:%d: %s; the default stays\n", path.c_str(), number, why.c_str());
    };
    // Declared outside the loop because bind and names_keys hold references to them; each line
    // fills them anew before either is called.
    std::string name, value;
    // The action's keys and gamepad inputs, a comma-separated list replacing its defaults.
    auto bind = [&](int action) {
        // Items are collected here first and copied to s.keys only once the whole list has parsed,
        // so one bad item leaves the action's earlier bindings complete.
        bindings::Binding list[bindings::MAX_BINDINGS];
        int count = 0;
        size_t from = 0;
        // For "a,b" (size 3) from goes 0, 2, 4 and the loop ends. The "<=" lets a trailing comma
        // produce a last, empty item: in "a," from reaches 2, the size, and "" goes to the parser
        // instead of being dropped. An empty value skips the loop and leaves the action with no
        // bindings.
        while (!value.empty() && from <= value.size()) {
            size_t comma = value.find(',', from);
            if (comma == std::string::npos) comma = value.size();
            const std::string item = trim(value.substr(from, comma - from));
            from = comma + 1;
            // Tested before list[count++] writes, so the index stays inside the array. One item
            // too many refuses the whole list. The 4 in the message is written out and has to
            // follow MAX_BINDINGS.
            if (count == bindings::MAX_BINDINGS) {
                complain("at most 4 bindings for " + name);
                return;
            }
            if (!bindings::parse(item, list[count++])) {
                complain("'" + item + "' is no key or gamepad input");
                return;
            }
        }
        // Goes over all the slots, not just count of them, so that defaults beyond a shorter list
        // are cleared: with two items given, the slots from 2 on become empty.
        for (int i = 0; i < bindings::MAX_BINDINGS; ++i)
            s.keys.b[action][i] = i < count ? list[i] : bindings::Binding{};
    };
    // "fullscreen" and "view" name a setting and an action: a value that starts with a key
    // or gamepad input (or none) is the action's list.
    auto names_keys = [&]() {
        // Only the first item decides. If it parses, bind takes over and names any later item that
        // is wrong; if not, the caller's message about the setting is shown.
        bindings::Binding first;
        return value.empty() || bindings::parse(trim(value.substr(0, value.find(','))), first);
    };
    // A config file is a few dozen lines; a huge one is not one.
    while (number < 10000 && in.next(line)) {
        // Counted before blank lines and comments are skipped, so that the number in a message is
        // the line's place in the file.
        ++number;
        if (in.too_long) {
            complain("line too long");
            continue;
        }
        // '#' starts a comment only at the beginning of a line: "volume = 50 # low" has the value
        // "50 # low" and is refused.
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        // The first '=' divides the line, so a value may contain more of them: "roms = /a=b" gives
        // the folder "/a=b/".
        const size_t eq = t.find('=');
        if (eq == std::string::npos) {
            complain("expected NAME = VALUE");
            continue;
        }
        name = trim(t.substr(0, eq));
        value = trim(t.substr(eq + 1));
        int n = 0;
        bool b = false;
        if (name == "scale") {
            // 0, the default that picks a scale to fit the screen, is refused here; leaving the
            // line out keeps it.
            if (parse_int(value, 1, 8, n))
                s.scale = n;
            else
                complain("scale is a whole number from 1 to 8");
        } else if (name == "fullscreen") {
            // The yes/no words are tried before the keys, so "fullscreen = 1" switches full screen
            // on and does not bind a key.
            if (parse_bool(value, b))
                s.fullscreen = b;
            else if (names_keys())
                bind(bindings::FULLSCREEN);
            else
                complain("fullscreen is yes or no");
        } else if (name == "sound") {
            if (parse_bool(value, b))
                s.sound = b;
            else
                complain("sound is yes or no");
        } else if (name == "volume") {
            // 55 passes the range but leaves 5 when divided by 10, so it is refused. The remainder
            // is taken only after parse_int has set n.
            if (parse_int(value, 0, 100, n) && n % 10 == 0)
                s.volume = n;
            else
                complain("volume is 0 to 100 in steps of 10");
        } else if (name == "roms") {
            if (!value.empty() && value.size() <= kMaxDir)
                s.roms = as_dir(value);
            else
                complain("roms is a folder");
        } else if (name == "view") {
            // The two words are compared first, and only another value is tried as the action's
            // keys.
            if (value == "lcd" || value == "whole")
                s.lcd_view = value == "lcd";
            else if (names_keys())
                bind(bindings::VIEW);
            else
                complain("view is lcd or whole");
        } else if (name == "fast_forward_limit") {
            if (parse_int(value, 0, 100, n))
                s.fast_forward_limit = n;
            else
                complain("fast_forward_limit is a whole number from 0 (no limit) to 100");
        } else if (name == "save_dir") {
            // Unlike roms, an empty value is accepted, and it must bypass as_dir, which needs at
            // least one character.
            if (value.size() <= kMaxDir)
                s.save_dir = value.empty() ? "" : as_dir(value);  // empty: the data folder's
            else
                complain("save_dir is a folder");
        } else if (name == "machine") {
            if (value == "standard" || value == "hardware")
                s.machine = value;
            else
                complain("machine is standard or hardware");
        } else if (name == "lcd") {
            if (value == "sharp" || value == "smooth")
                s.lcd = value;
            else
                complain("lcd is sharp or smooth");
        } else if (name == "palette") {
            if (find_lcd_palette(value))
                s.palette = value;
            else
                complain("palette is one of " + lcd_palette_names());
        } else if (name == "dots") {
            if (parse_bool(value, b))
                s.dots = b;
            else
                complain("dots is yes or no");
        } else if (name == "rc_hz") {
            if (parse_rc_hz(value, n))
                s.rc_hz = n;
            else
                complain("rc_hz is a whole number from 10000 to 20000000");
        } else if (const int action = bindings::action_by_name(name); action >= 0) {
            // Settings are matched before actions, so the names that are both, fullscreen and
            // view, are dealt with above and do not arrive here.
            bind(action);
        } else {
            // An unknown name costs only its own line; reading goes on with the next.
            complain("unknown setting '" + name + "'");
        }
    }
    // Reached even if some lines were refused: the result tells whether the file was read, not
    // whether each line was good.
    s.config = path;
    return true;
}

// A chosen mode beats the machine: "sharp" with hardware gives false, "" with hardware gives true.
// A word other than "smooth" counts as sharp.
bool smooth_lcd(const std::string& lcd, bool hardware) {
    return lcd.empty() ? hardware : lcd == "smooth";
}

bool smooth_lcd(const Settings& s) {
    return smooth_lcd(s.lcd, s.machine == "hardware");
}

void print_help(const char* program) {
    // The whole text is one printf format, so a percent sign added to it has to be written twice.
    // Ranges, defaults and names are typed out here and have to be kept in step with the parsing
    // above.
    std::printf(
        "Usage: %s [OPTION]... [GAME]\n"
        "An emulator of the VMS/VMU handheld. Without GAME it shows a menu of the games in\n"
        "./roms/; with GAME it plays that file and ends when the game does.\n"
        "\n"
        "Options:\n"
        "  --roms DIR       the folder the menu lists (default ./roms/)\n"
        "  --scale N        show the 400x240 display N times as large, N from 1 to 8 (default:\n"
        "                   the largest of 1 to 3 that fits the screen)\n"
        "  --view lcd       in a game, the LCD alone (icons kept) fills the window; --view whole\n"
        "                   (the default) shows the whole display; F10 switches\n"
        "  --fullscreen     start full screen; --windowed starts in a window (the default)\n"
        "  --config FILE    read FILE instead of $XDG_CONFIG_HOME/vmu/vmu.conf\n"
        "  --hardware       the hardware profile: games at the handheld's own speed and pitch\n"
        "  --rc-hz HZ       its RC oscillator, 10000 to 20000000 Hz (default 800000)\n"
        "  --save-dir DIR   keep saves and states in DIR (default ~/.local/share/vmu/saves/)\n"
        "  --lcd MODE       sharp: each dot lit or not; smooth: the panel's greys and fades\n"
        "                   (default smooth with --hardware, sharp without)\n"
        "  --palette NAME   the LCD's colours: default, panel, contrast or inverted\n"
        "  --dots           the LCD as its matrix of dots, in the window from scale 2 (or\n"
        "                   the LCD alone) and in F12 pictures\n"
        "  --no-saves       keep nothing a game writes: no saves, cards not written back\n"
        "  --help           show this text and end\n"
        "  --version        show the version and end\n"
        "\n"
        "Keys in a game (all can be changed in the config file):\n"
        "  arrow keys       the pad\n"
        "  Left Ctrl        A\n"
        "  Left Alt         B\n"
        "  Escape           MODE\n"
        "  Return           SLEEP\n"
        "  Tab              back to the menu\n"
        "  P                pause and go on\n"
        "  Space (held)     fast forward (8 times real time at most), without sound\n"
        "  M                sound off and on\n"
        "  + and -          louder and softer\n"
        "  F12              save the LCD as a PNG picture in ~/.local/share/vmu/shots/\n"
        "  F5 and F9        save the game's state beside its saves and load it back\n"
        "  F11, Alt+Return  full screen and back\n"
        "  F10              the LCD alone and back\n"
        "  F1               the keys over the picture\n"
        "  1 to 4           the state slot of F5 and F9\n"
        "In the menu: Up and Down (held: repeated) or the wheel choose; Left Ctrl, Return, Space\n"
        "or a click plays; H switches the game's machine; Tab or Escape ends the program.\n"
        "A gamepad works too: its pad or first stick, button 0 A, 1 B, 6 MODE, 7 SLEEP.\n"
        "\n"
        "The config file has lines NAME = VALUE: scale, fullscreen (yes/no), view (lcd/whole),\n"
        "roms, save_dir,\n"
        "volume (0-100), sound (yes/no), machine (standard/hardware), rc_hz (its RC\n"
        "oscillator), fast_forward_limit (times real time, 0 none; 8), lcd (sharp/smooth),\n"
        "palette, dots (yes/no), and for each action (up down left right a b mode sleep quit\n"
        "pause fast-forward mute volume-up volume-down screenshot save-state load-state\n"
        "fullscreen view help slot-1 slot-2 slot-3 slot-4) a list of up to four keys or gamepad\n"
        "inputs, such as: a = left ctrl, joy button 0.\n"
        "\n"
        "Exit status: 0 when the menu or the game ends, 1 when the game or the display cannot\n"
        "be opened, 2 for a bad argument or a --config file that cannot be read.\n",
        program);
}
