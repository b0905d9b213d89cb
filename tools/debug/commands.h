// The debugger's session: what it has loaded and set, and the commands that act on it.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "debug.h"

namespace debug {

using Words = std::vector<std::string>;

struct Session {
    Symbols syms;
    Control ctl;
    std::string bios;  // loaded with every game, when given
    std::string out;   // what the commands printed, for the caller to write out
    bool loaded = false;
    bool quit = false;
    bool echo = false;  // print each command read, for transcripts of scripts
    int depth = 0;      // nested source commands
    int errors = 0;
};

// The words of a line; "#" starts a comment.
Words split(const std::string& line);
// Carries out one command line; a fault is one "error: ..." line in s.out.
void run_command(Session& s, const std::string& line);
// Reads and runs command lines until the end, or quit. Prompts when interactive.
void run_stream(Session& s, std::istream& in, bool interactive);
// Loads a game image (and the session's BIOS) and resets; the listing beside it, GAME
// without its extension plus ".lst", is read when there is one and no symbols are loaded.
bool load_game(Session& s, const std::string& path);

}  // namespace debug
