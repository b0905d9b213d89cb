// vmu-debug: a command-line debugger over the machine core, for people who write games.
//   vmu-debug [--symbols LISTING] [--bios FILE] [--clock TIME] [--load-state FILE]
//             [--script FILE] [GAME]
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "cpu.h"
#include "options.h"
#include "readfile.h"
#include "runner.h"

namespace {

// Turns the command line into a ready session and hands it the input to run. Options are first
// only collected, then checked against each other, and the clock and hardware profile are set
// before any game is loaded. Symbols, game and saved state then go through run_command like typed
// lines, so they report in the same way. After that run_stream takes commands from the script or
// standard input until the end or quit. The exit status is 2 for bad usage or an unreadable
// script, 1 when the session counted errors, else 0.
constexpr const char* USAGE =
    "usage: vmu-debug [--symbols LISTING] [--bios FILE] [--clock \"YYYY-MM-DD HH:MM:SS\"] "
    "[--load-state FILE] [--script FILE] [--hardware [--rc-hz HZ]] [GAME]\n";

// Kept at file level because fixed_local, called as a hook, is given nothing but the place to
// write the time.
std::tm fixed_clock;  // --clock
bool fixed_local(std::tm* out) {
    *out = fixed_clock;
    // Each call gives the same time, so the clock read through this hook stands still and runs can
    // be repeated.
    return true;
}

// Returns the exit status, so main can report and leave in one statement.
int bad(const std::string& why) {
    std::fprintf(stderr, "vmu-debug: %s\n%s", why.c_str(), USAGE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    debug::Session s;
    std::string game, symbols, state, script, clock, rc_hz;
    bool hardware = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        // Stays null when the word was the game's name; otherwise it is the string that takes the
        // next word.
        std::string* target = nullptr;
        if (a == "--hardware") {
            hardware = true;
            continue;
        }
        if (a == "--rc-hz")
            target = &rc_hz;
        else if (a == "--symbols")
            target = &symbols;
        else if (a == "--bios")
            target = &s.bios;
        else if (a == "--load-state")
            target = &state;
        else if (a == "--script")
            target = &script;
        else if (a == "--clock")
            target = &clock;
        else if (a.size() > 1 && a[0] == '-')
            return bad("unknown option " + a);
        else if (!game.empty())
            return bad("more than one game given");
        else
            game = a;
        if (target) {
            // An empty value is refused here, so further down an empty string can only mean the
            // option was not given. The next word is taken whatever it looks like, even with a
            // leading dash.
            if (i + 1 >= argc || !*argv[i + 1]) return bad(a + " needs a value");
            *target = argv[++i];
        }
    }
    if (!clock.empty()) {
        if (!headless::parse_clock(clock.c_str(), &fixed_clock))
            return bad("--clock takes a valid \"YYYY-MM-DD HH:MM:SS\" from 1900 to 9999");
        hooks.clock_local = fixed_local;
    }
    if (!game.empty() && !state.empty())
        return bad("a saved state holds its game: give either GAME or --load-state");
    if (!state.empty() && (hardware || !rc_hz.empty()))
        return bad(
            "a saved state holds its profile: --hardware and --rc-hz do not go with "
            "--load-state");
    if (!rc_hz.empty() && !hardware) return bad("--rc-hz goes with --hardware");
    if (hardware) {
        // The default stands when --rc-hz is absent. The lower bound needs its own test, as
        // parse_uint is handed only the upper one.
        uint64_t hz = RC_HZ_DEFAULT;
        if (!rc_hz.empty() &&
            (!headless::parse_uint(rc_hz.c_str(), RC_HZ_MAX, &hz) || hz < RC_HZ_MIN))
            return bad("--rc-hz takes a whole number from " + std::to_string(RC_HZ_MIN) + " to " +
                       std::to_string(RC_HZ_MAX));
        vm.profile = Profile::Hardware;
        vm.rc_hz = static_cast<int32_t>(hz);
    }

    // Everything the machine prints goes out in order with the commands' own lines.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::istringstream file;
    // The script is read whole before anything is loaded, so a wrong path ends the program before
    // any command runs.
    if (!script.empty()) {
        std::string text, why;
        if (!read_file(script, FileKind::DebugScript, &text, &why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 2;
        }
        file.str(text);
    }
    // Prompts need both no script and a terminal on standard input; piped commands are echoed
    // instead, so the output reads as a transcript.
    const bool interactive = script.empty() && isatty(0);
    s.echo = !interactive;
    // Symbols come before the game: load_game looks for a listing beside the game only when no
    // other symbol file is already in use.
    if (!symbols.empty()) debug::run_command(s, "symbols " + symbols);
    if (!game.empty()) debug::run_command(s, "load " + game);
    if (!state.empty()) debug::run_command(s, "load-state " + state);
    // run_command only collects its text in s.out, so it is written here, ahead of the first
    // prompt or echoed line.
    std::fputs(s.out.c_str(), stdout);
    s.out.clear();
    if (script.empty())
        debug::run_stream(s, std::cin, interactive);
    else
        debug::run_stream(s, file, false);
    return s.errors ? 1 : 0;
}
