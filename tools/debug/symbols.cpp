// Symbols read back from a vmu-asm listing. Its lines are "AAAAA  bytes       source"; after
// "; symbols" every line is "VVVVV  name". A name defined as a label on a source line at its
// address is a code label; the others (equates) can be used in commands but do not name
// program addresses.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "debug.h"
#include "readfile.h"

namespace debug {

namespace {

constexpr size_t SOURCE_COLUMN = 19;  // 5 address digits, 2 blanks, 12 columns of bytes
constexpr size_t MAX_LISTING_LINE = 1 << 16;

bool name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool hex_field(const std::string& s, size_t n, int32_t* out) {
    if (s.size() < n) return false;
    int32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    *out = v;
    return true;
}

std::string lower(std::string w) {
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
}

// The labels a source line starts with: "a: b: ld c" gives a and b, a local label ".loop"
// (colon or not) gives ".loop". "name: EQU v" is an equate.
std::vector<std::string> labels_of(const std::string& src) {
    std::vector<std::string> words, out;
    size_t i = 0;
    while (i < src.size() && words.size() < 8) {
        while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i]))) i++;
        const size_t b = i;
        while (i < src.size() && !std::isspace(static_cast<unsigned char>(src[i])) &&
               src[i] != ':' && src[i] != ';')
            i++;
        if (i < src.size() && src[i] == ':') i++;
        if (i > b) words.push_back(src.substr(b, i - b));
        if (i < src.size() && src[i] == ';') break;
    }
    for (size_t k = 0; k < words.size(); k++) {
        std::string w = words[k];
        const bool colon = w.back() == ':';
        if (colon) w.pop_back();
        if (w.empty() || !(name_start(w[0]) || (w[0] == '.' && w.size() > 1))) break;
        if (!colon && w[0] != '.') break;
        if (k + 1 < words.size() && (words[k + 1] == "=" || lower(words[k + 1]) == "equ")) break;
        out.push_back(w);
    }
    return out;
}

}  // namespace

std::string read_listing(const std::string& path, Symbols* out) {
    std::string text, why;
    if (!read_file(path, FileKind::Listing, &text, &why)) return why;
    std::istringstream in(text);
    Symbols s;
    std::multimap<int32_t, std::string> label_words;  // by the address of their line
    bool in_symbols = false;
    std::string line;
    size_t no = 0;
    while (std::getline(in, line)) {
        no++;
        if (line.size() > MAX_LISTING_LINE) return path + ":" + std::to_string(no) + ": too long";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "; symbols") {
            in_symbols = true;
            continue;
        }
        int32_t v;
        if (!hex_field(line, 5, &v)) continue;  // blank lines, include markers
        if (!in_symbols) {
            if (line.size() > SOURCE_COLUMN)
                for (const std::string& l : labels_of(line.substr(SOURCE_COLUMN)))
                    label_words.emplace(v, l);
            continue;
        }
        if (line.size() < 8 || line.compare(5, 2, "  ") != 0 || !name_start(line[7]))
            return path + ":" + std::to_string(no) + ": not a symbol line";
        const std::string name = line.substr(7);
        s.values[name] = v;
        // "Draw.loop" is written ".loop" on its line. Of two labels at one address the first
        // is shown, but a local label before its global one: it says more.
        const size_t dot = name.rfind('.');
        const std::string local = dot == std::string::npos ? "" : name.substr(dot);
        for (auto r = label_words.equal_range(v); r.first != r.second; ++r.first) {
            if (r.first->second != name && r.first->second != local) continue;
            auto have = s.labels.find(v);
            if (have == s.labels.end() || name.rfind(have->second + ".", 0) == 0)
                s.labels[v] = name;
        }
    }
    if (in.bad()) return path + ": can't read";
    if (!in_symbols) return path + ": no \"; symbols\" table; not a vmu-asm listing";
    *out = std::move(s);
    return "";
}

std::string label_of(const Symbols& s, int addr) {
    auto it = s.labels.upper_bound(addr);
    if (it == s.labels.begin()) return "";
    --it;
    const int off = addr - it->first;
    if (off > 0xFF) return "";
    return off ? it->second + "+" + std::to_string(off) : it->second;
}

}  // namespace debug
