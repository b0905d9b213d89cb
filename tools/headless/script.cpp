// The --input key script: lines "TICK KEY down|up", read whole before the run.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "options.h"
#include "readfile.h"
#include "runner.h"

namespace headless {

namespace {

// Script lines longer than this are refused: a device or a binary file would otherwise be
// read into memory without end, and so would a pipe that never closes without the event cap.
constexpr size_t MAX_SCRIPT_LINE = 4096;
constexpr size_t MAX_SCRIPT_EVENTS = size_t{1} << 22;  // hours of play at a key a tick

// The whitespace-separated words of a line, at most four (a fourth is one too many).
size_t words(const std::string& line, std::string w[4]) {
    size_t n = 0, i = 0;
    while (n < 4) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
        if (i == line.size()) break;
        const size_t b = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
        w[n++] = line.substr(b, i - b);
    }
    return n;
}

}  // namespace

// Blank lines and lines starting with # are passed over.
bool parse_script(std::FILE* fp, const std::string& name, std::vector<KeyEvent>* events,
                  std::string* why) {
    std::string line, w[4];
    int c = 0;
    uint64_t last_tick = 0, last_line = 0;  // a line before a later tick is a mistake
    for (uint64_t no = 1; c != EOF; no++) {
        auto fail = [&](const std::string& what) {
            *why = name + ":" + std::to_string(no) + ": " + what;
            return false;
        };
        line.clear();
        while ((c = std::getc(fp)) != EOF && c != '\n') {
            if (line.size() >= MAX_SCRIPT_LINE)
                return fail("line longer than " + std::to_string(MAX_SCRIPT_LINE) + " bytes");
            line += static_cast<char>(c);
        }
        const size_t n = words(line, w);
        if (n == 0 || w[0][0] == '#') continue;
        if (n != 3) return fail("expected \"TICK KEY down|up\"");
        const std::string &tick = w[0], &key = w[1], &state = w[2];
        KeyEvent e{};
        if (!parse_uint(tick.c_str(), UINT64_MAX, &e.tick) || e.tick == 0)
            return fail("tick must be a whole number from 1");
        e.key = -1;
        for (int k = 0; k <= KEY_QUIT; k++)
            if (key == key_names[k]) e.key = k;
        if (e.key < 0)
            return fail("unknown key \"" + key + "\" (up down left right a b mode sleep quit)");
        if (state != "down" && state != "up") return fail("state must be down or up");
        if (e.tick < last_tick)
            return fail("tick " + tick + " comes after tick " + std::to_string(last_tick) +
                        " (line " + std::to_string(last_line) + "): lines go in tick order");
        last_tick = e.tick;
        last_line = no;
        e.down = state == "down";
        if (events->size() >= MAX_SCRIPT_EVENTS)
            return fail("more than " + std::to_string(MAX_SCRIPT_EVENTS) + " key events");
        events->push_back(e);
    }
    if (std::ferror(fp)) {
        *why = name + ": can't read the key script";
        return false;
    }
    return true;
}

void read_script(const std::string& path) {
    std::string text, why;
    if (!read_file(path, FileKind::KeyScript, &text, &why)) bad(why);
    if (text.empty()) return;
    std::FILE* fp = fmemopen(&text[0], text.size(), "r");
    if (!fp) bad(path + ": " + std::strerror(errno));
    const bool ok = parse_script(fp, path, &run.script, &why);
    std::fclose(fp);
    if (!ok) bad(why);
}

}  // namespace headless
