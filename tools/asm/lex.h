// The assembler's words: names, strings, comments and operand lists, and its error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace asmlex {

struct AsmError {
    std::string msg;
    size_t col = 0;  // 1-based in the source line, 0 when the statement's own is meant
};
// Thrown to end the run at once (too many errors, too many lines); the errors say why.
struct AsmStop {};

// Throws an AsmError with the formatted message.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* fmt, ...);

// A value as the error messages show it: $hex, or decimal when negative.
std::string num(int64_t v);
std::string lower(std::string s);
std::string trim(const std::string& s);
bool name_start(char c);
// Names go on with letters, digits, '_', '.' and '%' (a macro's unique labels, name%).
bool name_char(char c);
bool is_directive(const std::string& lowered);
// The words of text, split at spaces and commas (option and parameter lists).
std::vector<std::string> words(const std::string& text);
// The first word of text, lowered ("" when there is none).
std::string first_word(const std::string& text);
// One escape after a backslash at s[i] (i points past the backslash); advances i.
int escape(const std::string& s, size_t& i);
// Bytes of a string literal "..." that must make up the whole of text.
std::vector<uint8_t> string_literal(const std::string& text);
// Index just past a quoted run starting at s[i] (a '"' or '\''), or npos when unterminated.
size_t skip_quoted(const std::string& s, size_t i);
// The line without its ';' comment (quotes respected).
std::string strip_comment(const std::string& line);
// Splits at commas outside quotes and parentheses; every piece is trimmed and must be
// non-empty.
std::vector<std::string> split_operands(const std::string& s);

}  // namespace asmlex
