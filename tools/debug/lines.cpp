// Source lines from the listing: FILE:LINE words, the files' text for `list`, and the line
// starts a line step stops at.
#include <cctype>
#include <sstream>

#include "commands.h"
#include "cpu.h"
#include "readfile.h"

namespace debug {

namespace {

// Links the names and numbers a user types to the listing's source lines, and those lines to
// addresses and text. A FILE:LINE word is split by split_file_line, its file part becomes an index
// into syms.files through file_named, and line_from turns that index and number into a line that
// has code. In the other direction, line_name prints a line with the shortest unambiguous file
// name. These all work on the symbols alone; file_text also reads sources from disk and keeps them
// in the session, keyed by the same index, so that cache holds good only as long as the symbols
// do.
std::string base_name(const std::string& p) {
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool split_file_line(const std::string& w, std::string* file, int32_t* line) {
    // Splits at the last colon, so the file part may hold colons itself. The length limit leaves
    // at most 9 digits, which keeps n within an int32_t: 999999999 still fits.
    const size_t colon = w.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == w.size() || w.size() - colon > 10)
        return false;
    int32_t n = 0;
    for (size_t k = colon + 1; k < w.size(); k++) {
        if (!std::isdigit(static_cast<unsigned char>(w[k]))) return false;
        n = n * 10 + (w[k] - '0');
    }
    // "ram1:30" is a place, not a file.
    const std::string f = w.substr(0, colon);
    for (Space sp : {Space::Data, Space::Ram0, Space::Ram1, Space::Sfr, Space::Xram0, Space::Xram1,
                     Space::Xram2, Space::Wram, Space::Flash, Space::Rom})
        if (f == space_name(sp)) return false;
    *file = f;
    *line = n;
    // Lines count from 1, so "game.s:0" is refused, though file and line have been written by
    // then; callers must go by the result.
    return n > 0;
}

int32_t file_named(const Symbols& syms, const std::string& name, std::string* err) {
    if (syms.lines.empty()) {
        *err = "no source lines: read a listing or symbol file of this vmu-asm (symbols FILE)";
        return -1;
    }
    std::vector<int32_t> found;
    for (size_t k = 0; k < syms.files.size(); k++) {
        const std::string& f = syms.files[k];
        // The slash before the name makes the match start at a whole path part: "game.s" finds
        // "src/game.s" but not "endgame.s".
        if (f == name || ends_with(f, "/" + name)) found.push_back(static_cast<int32_t>(k));
    }
    if (found.size() == 1) return found[0];
    if (found.empty()) {
        std::string all;
        for (const std::string& f : syms.files) all += (all.empty() ? "" : ", ") + f;
        *err = "no source file \"" + name + "\" in the listing (it has " + all + ")";
    } else {
        *err = "\"" + name + "\" names " + std::to_string(found.size()) + " files:";
        for (int32_t k : found) *err += " " + syms.files[static_cast<size_t>(k)];
    }
    return -1;
}

const SourceLine* line_from(const Symbols& syms, int32_t file, int32_t line) {
    const SourceLine* best = nullptr;
    for (const auto& l : syms.lines)
        if (l.second.file == file && l.second.line >= line &&
            (!best || l.second.line < best->line ||
             (l.second.line == best->line && l.second.addr < best->addr)))
            best = &l.second;
    return best;
}

std::string file_short(const Symbols& syms, int32_t file) {
    // The build names files by their whole path: the last parts no other file ends with.
    const std::string& name = syms.files[static_cast<size_t>(file)];
    // Grows the tail one path part at a time from the right. With "/a/x/main.s" and "/a/y/main.s",
    // "main.s" fits both, so the first becomes "x/main.s". A slash at position 0 ends the loop,
    // which also keeps at - 1 from wrapping round.
    for (size_t at = name.rfind('/'); at != std::string::npos && at > 0;
         at = name.rfind('/', at - 1)) {
        const std::string tail = name.substr(at + 1);
        bool alone = true;
        for (size_t k = 0; k < syms.files.size(); k++)
            if (k != static_cast<size_t>(file) &&
                (syms.files[k] == tail || ends_with(syms.files[k], "/" + tail)))
                alone = false;
        // Such a tail matches no other file by the test file_named uses, so a printed name can be
        // typed back.
        if (alone) return tail;
    }
    return name;
}

std::string line_name(const Symbols& syms, const SourceLine& l) {
    return file_short(syms, l.file) + ":" + std::to_string(l.line);
}

const std::vector<std::string>* file_text(Session& s, int32_t file, std::string* err) {
    auto have = s.texts.find(file);
    // Map entries stay where they are when others are added, so the pointer lasts until s.texts is
    // cleared, as load_game does.
    if (have != s.texts.end()) return &have->second;
    const std::string& name = s.syms.files[static_cast<size_t>(file)];
    // As vmu-asm named it (relative to where it ran), else beside the listing.
    std::vector<std::string> tries{name};
    if (name[0] != '/') tries.push_back(s.syms.dir + "/" + name);
    if (base_name(name) != name) tries.push_back(s.syms.dir + "/" + base_name(name));
    for (const std::string& p : tries) {
        std::string text, why;
        // The reason is dropped because another path may still work. A failure is not cached, so a
        // later call tries the disk again.
        if (!read_file(p, FileKind::Source, &text, &why)) continue;
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            // Line N of the file ends up at index N - 1.
            lines.push_back(l);
        }
        return &s.texts.emplace(file, std::move(lines)).first->second;
    }
    *err = "cannot read " + name + " (nor beside the listing, in " + s.syms.dir + ")";
    return nullptr;
}

std::vector<uint8_t> line_starts(const Symbols& syms) {
    // One bit for each address, bit addr & 7 of byte addr >> 3, as resume tests it through
    // Goal::lines. That is a bare pointer, so the caller must keep this vector alive for the whole
    // run.
    std::vector<uint8_t> map(BREAKMAP_BYTES, 0);
    for (const auto& l : syms.lines)
        if (l.first <= 0xFFFF) set_breakpoint(map.data(), l.first);
    return map;
}

}  // namespace debug
