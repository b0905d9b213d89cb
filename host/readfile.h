// Every file the programs read goes through here: opened without blocking (a FIFO without a
// writer does not hold the open), taken only when it is a regular file (no FIFO, device or
// folder), and refused before any byte is read when it is larger than its kind allows. Reads
// stop at that limit too, so a file that grows while it is read cannot take more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FileKind {
    Game,         // a game image or a .dci file
    Card,         // a memory card
    State,        // a saved state (the window's F5, vmu-headless --save-state)
    Save,         // a save file beside its game
    Config,       // vmu.conf
    KeyScript,    // vmu-headless --input
    Listing,      // the assembler's listing the debugger shows beside a game
    Symbols,      // vmu-debug --symbols
    DebugScript,  // vmu-debug --script and its source command
    Source,       // assembler sources and the files they include
    Picture,      // PNG and GIF pictures an assembler source includes
};

struct FileLimits {
    const char* what;  // "a key script": for the messages
    uint64_t max_bytes;
    size_t max_line;  // longest line a line reader gives whole (0: not a text)
};

const FileLimits& file_limits(FileKind kind);

// The whole file in *out. False with "path: reason" in *why and errno set: ENOENT and the other
// open errors as they come, EISDIR for a folder, ENODEV for any other file that is not regular,
// EFBIG when it is larger than its kind allows.
bool read_file(const std::string& path, FileKind kind, std::string* out, std::string* why);
bool read_file(const std::string& path, FileKind kind, std::vector<uint8_t>* out, std::string* why);

// Lines of a text read whole: "\n" or "\r\n" ends a line, the last one may lack it. A line
// longer than the kind's max_line is given cut to it with too_long set.
struct LineReader {
    const std::string& text;
    size_t max_line;
    size_t at = 0;
    bool too_long = false;  // of the line next() gave last
    LineReader(const std::string& t, FileKind kind)
        : text(t), max_line(file_limits(kind).max_line) {}
    bool next(std::string& line);
};
