// vmu-headless's command line: the options, the --clock calendar and the --input key script.
// Each bad argument ends the program with status 2 and the usage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "runner.h"

namespace headless {

// Exit statuses besides 0 (the game exited, or --until's place was reached), 1 (a file could
// not be read or written), 2 (bad arguments) and 128 + a signal.
namespace status {
constexpr int TICK_LIMIT = 3;  // --ticks, or the most a state holds, was reached
constexpr int ASSERTION = 4;   // an --expect did not hold, or the game left before --until
constexpr int TIMEOUT = 5;     // --timeout's host time ran out
}  // namespace status

struct Options {
    std::string game, input, screenshot, wav, trace, save_state, load_state, flash_out, bios;
    std::string until, symbols;        // --until PLACE, --symbols FILE
    std::vector<std::string> expects;  // --expect PLACE=VALUE, in the order given
    double timeout_s = 0;              // --timeout: host seconds, 0 none
    bool has_clock = false;
    std::tm clock{};  // with has_clock: the fixed local time
    bool hardware = false;
    uint64_t rc_hz = 0;
    std::string lcd;                  // "sharp", "smooth", or empty: smooth in the hardware profile
    std::string palette = "default";  // a name of LCD_PALETTES
    bool dots = false;                // pictures with the dot look (scale 3 and up)
};

// Reads the arguments; the run's own settings (ticks, scale, realtime, frames) go into run.
Options parse_args(int argc, char** argv);

// Prints why and the usage, exits with status 2.
[[noreturn]] void bad(const std::string& why);
// A whole decimal number of at most max, digits only.
bool parse_uint(const char* s, uint64_t max, uint64_t* out);

// "YYYY-MM-DD HH:MM:SS" from 1900 to 9999 as local time, weekday and day of the year worked out.
bool parse_clock(const char* s, std::tm* tm);

// Reads the key script at path into run.script: lines in tick order (file order within a tick),
// a line before an earlier one's tick an error.
void read_script(const std::string& path);
// The same from an open file named name; false with "name:line: reason" in *why.
bool parse_script(std::FILE* fp, const std::string& name, std::vector<KeyEvent>* events,
                  std::string* why);

}  // namespace headless
