// The debugger's session: what it has loaded and set, and the commands that act on it.
#pragma once

#include <istream>
#include <map>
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
    // What Enter alone runs at the terminal after the command just run: the same step or
    // next, the next part of a list, x or disasm; "" for nothing.
    std::string again;
    // The source files' lines as `list` read them, by their number in syms.files.
    std::map<int32_t, std::vector<std::string>> texts;
    // The file the symbols were read from, whether it was the listing beside the game, and
    // its stamp then: a load reads them again when the game was rebuilt.
    std::string syms_file;
    bool syms_beside = false;
    int64_t syms_stamp = 0;
};

// A file's modification time and size folded into one number; 0 when there is none.
int64_t file_stamp(const std::string& path);

// The words of a line; "#" starts a comment.
Words split(const std::string& line);
// After new symbols: the code breakpoints and watchpoints found again from their commands
// (a label moved by a rebuild), each change said.
void reset_points(Session& s);
// Carries out one command line; a fault is one "error: ..." line in s.out.
void run_command(Session& s, const std::string& line);
// Reads and runs command lines until the end, or quit. Prompts when interactive.
void run_stream(Session& s, std::istream& in, bool interactive);
// Loads a game image (and the session's BIOS) and resets; the listing beside it, GAME
// without its extension plus ".lst", is read when there is one and no symbols are loaded.
bool load_game(Session& s, const std::string& path);

// ---- Source lines (lines.cpp) ---------------------------------------------------------------

// A FILE:LINE word ("game.s:12"); false for anything else ("ram1:$30", "loop").
bool split_file_line(const std::string& w, std::string* file, int32_t* line);
// The file of the listing a name gives (whole, or its last parts: "game.s" for "src/game.s");
// -1 and why when none or several.
int32_t file_named(const Symbols& syms, const std::string& name, std::string* err);
// The line of file that wrote bytes at or next after line; null when none.
const SourceLine* line_from(const Symbols& syms, int32_t file, int32_t line);
// A file of the listing by the last parts of its name that tell it from the others
// ("snake.s" for "/home/me/game/snake.s").
std::string file_short(const Symbols& syms, int32_t file);
// "game.s:12", the file named as file_short names it.
std::string line_name(const Symbols& syms, const SourceLine& l);
// The lines of a listing's file, read once: as vmu-asm named it, else beside the listing.
const std::vector<std::string>* file_text(Session& s, int32_t file, std::string* err);
// A breakpoint map of every source line's first address.
std::vector<uint8_t> line_starts(const Symbols& syms);

}  // namespace debug
