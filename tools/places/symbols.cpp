// Symbols read back from a vmu-asm listing or symbol file. A listing's lines are "AAAAA  bytes
// source"; after "; symbols" every line is "VVVVV  name". A name defined as a label on a source
// line at its address is a code label; the others (equates) can be used in commands but do not
// name program addresses. A symbol file (--sym) says which is which itself.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "places.h"
#include "readfile.h"

namespace places {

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

// Which of the labels at one address names it: a routine's own before its local labels
// (".loop", "draw.loop") and before a macro's unique ones ("again%3"); then the first written.
int rank(const std::string& name) {
    return name.find('%') != std::string::npos ? 2 : name.find('.') != std::string::npos ? 1 : 0;
}

struct Pick {
    int rank;
    size_t order;
};

void offer(Symbols& s, std::map<int32_t, Pick>& picked, int32_t v, const std::string& name,
           size_t order) {
    const Pick p{rank(name), order};
    auto have = picked.find(v);
    if (have != picked.end() && (have->second.rank < p.rank ||
                                 (have->second.rank == p.rank && have->second.order <= order)))
        return;
    picked[v] = p;
    s.labels[v] = name;
}

// "; vmu-asm symbols", then "VVVVV  label  NAME" or "VVVVV  equ    NAME" (vmu-asm --sym).
std::string read_symbol_file(std::istream& in, const std::string& path, Symbols* out) {
    Symbols s;
    std::map<int32_t, Pick> picked;
    std::string line;
    for (size_t no = 2; std::getline(in, line); no++) {
        if (line.size() > MAX_LISTING_LINE) return path + ":" + std::to_string(no) + ": too long";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        int32_t v;
        const bool label = line.size() >= 15 && line.compare(5, 9, "  label  ") == 0;
        if (!hex_field(line, 5, &v) || line.size() < 15 ||
            (!label && line.compare(5, 9, "  equ    ") != 0) || !name_start(line[14]))
            return path + ":" + std::to_string(no) + ": not a symbol line";
        const std::string name = line.substr(14);
        s.values[name] = v;
        if (label) offer(s, picked, v, name, no);
    }
    if (in.bad()) return path + ": can't read";
    *out = std::move(s);
    return "";
}

}  // namespace

std::string read_listing(const std::string& path, Symbols* out) {
    std::string text, why;
    if (!read_file(path, FileKind::Listing, &text, &why)) return why;
    std::istringstream in(text);
    Symbols s;
    std::map<int32_t, Pick> picked;
    // The label words of each line by its address, with the line's number.
    std::multimap<int32_t, std::pair<std::string, size_t>> label_words;
    bool in_symbols = false;
    std::string line;
    size_t no = 0;
    while (std::getline(in, line)) {
        no++;
        if (line.size() > MAX_LISTING_LINE) return path + ":" + std::to_string(no) + ": too long";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (no == 1 && line == "; vmu-asm symbols") return read_symbol_file(in, path, out);
        if (line == "; symbols") {
            in_symbols = true;
            continue;
        }
        int32_t v;
        if (!hex_field(line, 5, &v)) continue;  // blank lines, include markers
        if (!in_symbols) {
            // A line that assembled bytes: its source names what the instruction there uses.
            if (line.size() > SOURCE_COLUMN && line[7] != ' ')
                s.source.emplace(v, line.substr(SOURCE_COLUMN));
            if (line.size() > SOURCE_COLUMN)
                for (const std::string& l : labels_of(line.substr(SOURCE_COLUMN)))
                    label_words.emplace(v, std::make_pair(l, no));
            continue;
        }
        if (line.size() < 8 || line.compare(5, 2, "  ") != 0 || !name_start(line[7]))
            return path + ":" + std::to_string(no) + ": not a symbol line";
        const std::string name = line.substr(7);
        s.values[name] = v;
        // "Draw.loop" is written ".loop" on its line.
        const size_t dot = name.rfind('.');
        const std::string local = dot == std::string::npos ? "" : name.substr(dot);
        for (auto r = label_words.equal_range(v); r.first != r.second; ++r.first)
            if (r.first->second.first == name || r.first->second.first == local)
                offer(s, picked, v, name, r.first->second.second);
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

}  // namespace places
