// Symbols read back from a vmu-asm listing or symbol file. A listing's lines are "AAAAA  bytes
// source"; after "; symbols" every line is "VVVVV  name", and after "; lines" "AAAAA  N
// FILE:LINE". A name defined as a label on a source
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

// "N FILE:LINE" after an address: a source line of N bytes. False when it is not that.
bool add_line(Symbols& s, std::map<std::string, int32_t>& file_ids, int32_t addr,
              const std::string& rest) {
    const size_t blank = rest.find(' '), colon = rest.rfind(':');
    if (blank == std::string::npos || blank == 0 || colon == std::string::npos ||
        colon <= blank + 1 || colon + 1 == rest.size() || rest.size() - colon > 10)
        return false;
    int64_t bytes = 0, line = 0;
    for (size_t k = 0; k < blank; k++) {
        if (!std::isdigit(static_cast<unsigned char>(rest[k])) || bytes > 0x20000) return false;
        bytes = bytes * 10 + (rest[k] - '0');
    }
    for (size_t k = colon + 1; k < rest.size(); k++) {
        if (!std::isdigit(static_cast<unsigned char>(rest[k]))) return false;
        line = line * 10 + (rest[k] - '0');
    }
    if (bytes == 0 || line == 0 || line > INT32_MAX) return false;
    const std::string file = rest.substr(blank + 1, colon - blank - 1);
    auto id = file_ids.find(file);
    if (id == file_ids.end()) {
        id = file_ids.emplace(file, static_cast<int32_t>(s.files.size())).first;
        s.files.push_back(file);
    }
    s.lines.emplace(addr, SourceLine{addr, static_cast<int32_t>(bytes), id->second,
                                     static_cast<int32_t>(line)});
    return true;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// "; vmu-asm symbols", then "VVVVV  label  NAME" or "VVVVV  equ    NAME" (vmu-asm --sym), and
// "AAAAA  line   N FILE:LINE" for the source lines.
std::string read_symbol_file(std::istream& in, const std::string& path, Symbols* out) {
    Symbols s;
    std::map<int32_t, Pick> picked;
    std::map<std::string, int32_t> file_ids;
    std::string line;
    for (size_t no = 2; std::getline(in, line); no++) {
        if (line.size() > MAX_LISTING_LINE) return path + ":" + std::to_string(no) + ": too long";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        int32_t v;
        if (line.size() > 14 && line.compare(5, 9, "  line   ") == 0 && hex_field(line, 5, &v)) {
            if (!add_line(s, file_ids, v, line.substr(14)))
                return path + ":" + std::to_string(no) + ": not a line of source";
            continue;
        }
        const bool label = line.size() >= 15 && line.compare(5, 9, "  label  ") == 0;
        if (!hex_field(line, 5, &v) || line.size() < 15 ||
            (!label && line.compare(5, 9, "  equ    ") != 0) || !name_start(line[14]))
            return path + ":" + std::to_string(no) + ": not a symbol line";
        const std::string name = line.substr(14);
        s.values[name] = v;
        if (label) offer(s, picked, v, name, no);
    }
    if (in.bad()) return path + ": can't read";
    s.dir = folder_of(path);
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
    bool in_symbols = false, in_lines = false;
    std::map<std::string, int32_t> file_ids;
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
        if (in_symbols && line == "; lines") {
            in_lines = true;
            continue;
        }
        int32_t v;
        if (!hex_field(line, 5, &v)) continue;  // blank lines, include markers
        if (in_lines) {
            if (line.compare(5, 2, "  ") != 0 || !add_line(s, file_ids, v, line.substr(7)))
                return path + ":" + std::to_string(no) + ": not a line of source";
            continue;
        }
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
    s.dir = folder_of(path);
    *out = std::move(s);
    return "";
}

const SourceLine* line_at(const Symbols& s, int32_t addr) {
    auto it = s.lines.upper_bound(addr);
    if (it == s.lines.begin()) return nullptr;
    --it;
    return addr < it->first + it->second.bytes ? &it->second : nullptr;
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
