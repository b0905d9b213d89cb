// vmu-headless for tests: a run that stops at a place in the program (--until), the values the
// machine must hold after it (--expect) and a limit of host time (--timeout).
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "places.h"

namespace headless {

struct Checks {
    int until = -1;  // program address, or -1
    std::string until_text;
    struct Expect {
        std::string text;  // as given
        bool on_pc = false;
        places::Place place;
        int32_t value = 0;
    };
    std::vector<Expect> expects;
};

// Reads --symbols (or the game's .sym or .lst beside it) and the places of --until and
// --expect; a bad one ends the program with status 2 before anything runs.
Checks parse_checks(const Options& o);
// Arms --timeout: SIGALRM after that much host time sets run.timed_out.
void arm_timeout(double seconds);
// Runs the machine as it is until the game exits, something stops the run or pc reaches
// checks.until; returns whether it did reach it.
bool run_to(const Checks& c);
// Loads the game (and BIOS) and resets, as the emulator does; false when it cannot.
bool start_game_file(const std::string& game, const std::string& bios);
// Prints each --expect that does not hold; returns whether all do.
bool check_expects(const Checks& c);

}  // namespace headless
