/*
 * Cuts source text into the pieces the assembler works on: lowered words, trimmed operands, string
 * bytes and lines without comments. The functions keep no state between calls and refuse bad input
 * through fail, whose AsmError leaves col at 0 so that the catcher supplies the position.
 * skip_quoted settles where a quoted run ends, so strip_comment and split_operands agree on which
 * ';', ',' and parentheses are only text.
 */
#include "lex.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace asmlex {

// vsnprintf bounds the message to 511 characters and a terminator, so a long operand quoted in it
// is cut short rather than overrunning buf.
void fail(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    throw AsmError{buf};
}

// A value as the error messages show it: $hex, or decimal when negative.
std::string num(int64_t v) {
    // Room for the longest results: 20 characters for the lowest int64_t in decimal, 17 for '$'
    // and sixteen hex digits, plus the terminator.
    char buf[32];
    if (v < 0)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else
        std::snprintf(buf, sizeof buf, "$%llx", static_cast<long long>(v));
    return buf;
}

std::string lower(std::string s) {
    // The cast matters where char is signed: tolower is undefined for negative values, which bytes
    // above $7f would give. The other ctype calls here cast for the same reason.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(a, b - a);
}

bool name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '%';
}

namespace {

// Kept in lower case because is_directive compares exactly; callers lower the word first.
const char* const DIRECTIVES[] = {".org",  ".byte",    ".word", ".string", ".text",
                                  ".fill", ".include", ".equ",  ".cnop"};

}  // namespace

bool is_directive(const std::string& lowered) {
    for (const char* d : DIRECTIVES)
        if (lowered == d) return true;
    return false;
}

// The words of text, split at spaces and commas (option and parameter lists).
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            // Empty pieces are dropped, so "a, ,b" gives just a and b. split_operands, in
            // contrast, treats an empty piece as an error.
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// The first word of text, lowered ("" when there is none).
std::string first_word(const std::string& text) {
    size_t a = 0;
    while (a < text.size() && std::isspace(static_cast<unsigned char>(text[a]))) a++;
    size_t b = a;
    // A ';' ends the word even without a space before it, so "%end;done" gives "%end".
    while (b < text.size() && !std::isspace(static_cast<unsigned char>(text[b])) && text[b] != ';')
        b++;
    return lower(text.substr(a, b - a));
}

// One escape after a backslash at s[i] (i points past the backslash); advances i.
int escape(const std::string& s, size_t& i) {
    if (i >= s.size()) fail("unfinished escape");
    const char c = s[i++];
    switch (c) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case '0': return 0;
        case '\\': return '\\';
        case '"': return '"';
        case '\'': return '\'';
        case 'x': {
            int v = 0, n = 0;
            // Takes two digits at most: in \x414 the byte is $41 and the last 4 is ordinary text.
            while (n < 2 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
                // h is already lowered, so whatever sorts after '9' is a to f. For \x1f, v goes
                // from 1 to 1 * 16 + 15 = 31.
                v = v * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
                n++;
            }
            if (n == 0) fail("\\x needs hex digits");
            return v;
        }
        default: fail("unknown escape '\\%c'", c);
    }
}

// Bytes of a string literal "..." that must make up the whole of text.
std::vector<uint8_t> string_literal(const std::string& text) {
    // The length test comes first because a lone quote character is both front and back of its
    // text.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        fail("expected a string in double quotes, got '%s'", text.c_str());
    std::vector<uint8_t> out;
    size_t i = 1;
    while (i < text.size() - 1) {
        char c = text[i++];
        if (c == '"') fail("stray '\"' inside a string");
        if (c == '\\') {
            // The last character is the closing quote and may not be used up by an escape, so a
            // backslash right before it is an error.
            if (i >= text.size() - 1) fail("unfinished escape");
            out.push_back(static_cast<uint8_t>(escape(text, i)));
        } else {
            out.push_back(static_cast<uint8_t>(c));
        }
    }
    if (i != text.size() - 1) fail("unterminated string");
    return out;
}

// Index just past a quoted run starting at s[i] (a '"' or '\''), or npos when unterminated.
size_t skip_quoted(const std::string& s, size_t i) {
    const char q = s[i++];
    while (i < s.size()) {
        if (s[i] == '\\') {
            // Steps over the escaped character, so an escaped quote does not end the run. A
            // backslash at the very end takes i past the size, which ends the loop with npos.
            i += 2;
            continue;
        }
        if (s[i] == q) return i + 1;
        i++;
    }
    return std::string::npos;
}

std::string strip_comment(const std::string& line) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';') return line.substr(0, i);
        if (c == '"' || c == '\'') {
            const size_t e = skip_quoted(line, i);
            if (e == std::string::npos) return line;  // the parser reports it
            i = e;
            continue;
        }
        i++;
    }
    return line;
}

// Splits at commas outside quotes and parentheses; every piece is trimmed and must be
// non-empty.
std::vector<std::string> split_operands(const std::string& s) {
    std::vector<std::string> out;
    // Blank text means no operands; without this test the push after the loop would add one empty
    // piece and fail.
    if (trim(s).empty()) return out;
    int depth = 0;
    size_t start = 0, i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const size_t e = skip_quoted(s, i);
            if (e == std::string::npos) fail("unterminated quote");
            i = e;
            continue;
        }
        if (c == '(') depth++;
        if (c == ')') depth--;
        // A comma inside parentheses stays in its piece: "a,(b,c)" splits into "a" and "(b,c)".
        if (c == ',' && depth == 0) {
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
        i++;
    }
    // The text after the last comma is pushed even when empty, so "a," is caught below as a
    // missing operand.
    out.push_back(trim(s.substr(start)));
    for (const std::string& o : out)
        if (o.empty()) fail("missing operand");
    return out;
}

}  // namespace asmlex
