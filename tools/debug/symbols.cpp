// Symbols read back from a vmu-asm listing. Its lines are "AAAAA  bytes       source"; after
// "; symbols" every line is "VVVVV  name". A name defined as "name:" on a source line is a
// code label; the others (equates) can be used in commands but do not name program addresses.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "debug.h"

namespace debug {

namespace {

constexpr size_t SOURCE_COLUMN = 19;  // 5 address digits, 2 blanks, 12 columns of bytes
constexpr size_t MAX_LISTING_LINE = 1 << 16;

bool name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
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

// The names a source line defines as labels: "a: b: ld c" gives a and b.
void labels_of(const std::string& src, std::set<std::string>* out) {
    size_t at = 0;
    while (true) {
        while (at < src.size() && std::isspace(static_cast<unsigned char>(src[at]))) at++;
        if (at == src.size() || !name_start(src[at])) return;
        size_t i = at;
        while (i < src.size() && name_char(src[i])) i++;
        size_t j = i;
        while (j < src.size() && std::isspace(static_cast<unsigned char>(src[j]))) j++;
        if (j == src.size() || src[j] != ':') return;
        out->insert(src.substr(at, i - at));
        at = j + 1;
    }
}

}  // namespace

std::string read_listing(const std::string& path, Symbols* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": " + std::strerror(errno);
    Symbols s;
    std::set<std::string> label_names;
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
            if (line.size() > SOURCE_COLUMN) labels_of(line.substr(SOURCE_COLUMN), &label_names);
            continue;
        }
        if (line.size() < 8 || line.compare(5, 2, "  ") != 0 || !name_start(line[7]))
            return path + ":" + std::to_string(no) + ": not a symbol line";
        const std::string name = line.substr(7);
        s.values[name] = v;
        if (label_names.count(name) && !s.labels.count(v)) s.labels[v] = name;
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
