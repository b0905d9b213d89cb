// Two passes over the source: the first fixes every address (instruction lengths depend only
// on the operand syntax), the second evaluates operands and writes the bytes. Opcodes are
// chosen from the core's optable, so the assembler and the interpreter cannot disagree.
#include "asm.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu.h"

namespace {

constexpr int CODE_LIMIT = 0x10000;  // program memory the CPU can fetch from
constexpr int BARE_LIMIT = 0x1E200;  // the loader takes larger images as whole flash dumps
constexpr int MAX_INCLUDE_DEPTH = 16;
// Parentheses and unary operators recurse (every level passes through the unary rule); far past
// what any source needs, well short of the stack.
constexpr int MAX_NESTING = 1000;
// A source file larger than this is not a program (a device, a stray binary); not read whole.
constexpr size_t MAX_SOURCE_BYTES = 16u << 20;
// Past this many errors the rest is noise; the run stops.
constexpr size_t MAX_ERRORS = 100;
// Lines one pass may walk, includes counted at every use: nested includes multiply.
constexpr int64_t MAX_PASS_LINES = int64_t{1} << 24;

struct AsmError {
    std::string msg;
};
// Thrown to end the run at once (too many errors, too many lines); the errors say why.
struct AsmStop {};

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* fmt, ...);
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
    char buf[32];
    if (v < 0)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else
        std::snprintf(buf, sizeof buf, "$%llx", static_cast<long long>(v));
    return buf;
}

std::string lower(std::string s) {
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
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

int register_address(const std::string& name) {
    const std::string l = lower(name);
    for (const RegName* r = regnames; r->name; r++)
        if (l == r->name) return r->addr;
    return -1;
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
            while (n < 2 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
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
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        fail("expected a string in double quotes, got '%s'", text.c_str());
    std::vector<uint8_t> out;
    size_t i = 1;
    while (i < text.size() - 1) {
        char c = text[i++];
        if (c == '"') fail("stray '\"' inside a string");
        if (c == '\\') {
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
        if (c == ',' && depth == 0) {
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
        i++;
    }
    out.push_back(trim(s.substr(start)));
    for (const std::string& o : out)
        if (o.empty()) fail("missing operand");
    return out;
}

struct Value {
    int64_t v = 0;
    bool known = true;
};

struct Symbol {
    int64_t value = 0;
    bool known = false;
    std::string where;  // file:line of the definition
};

struct SourceFile {
    std::string path;
    std::string key;  // the real path, to know a file that is already open
    std::vector<std::string> lines;
};

// An equate whose value was not known where it stands, kept to be worked out after the
// first pass from what it names.
struct PendingEquate {
    std::string name;
    std::string text;
    int64_t here;
    std::string where;
};

// Operand kinds as the syntax shows them: #expr, @Ri, or a plain expression.
enum class Kind { Imm, Ind, Expr };

struct Operand {
    Kind kind;
    std::string text;  // the expression (after '#'), or the register digit for @Ri
    int ri = 0;
};

const char* form_pattern(Form f) {
    switch (f) {
        case Form::None: return "";
        case Form::R8:
        case Form::R16:
        case Form::A16:
        case Form::A12:
        case Form::D9: return "E";
        case Form::Imm: return "I";
        case Form::Ind: return "@";
        case Form::ImmD9:
        case Form::ImmR8: return "IE";
        case Form::ImmInd: return "I@";
        case Form::D9R8: return "EE";
        case Form::IndImmR8: return "@IE";
        case Form::IndR8: return "@E";
        case Form::D9BitR8: return "EEE";
        case Form::D9Bit: return "EE";
    }
    return "?";
}

const char* form_syntax(Form f) {
    switch (f) {
        case Form::None: return "no operands";
        case Form::R8:
        case Form::R16:
        case Form::A16:
        case Form::A12: return "target";
        case Form::Imm: return "#i8";
        case Form::D9: return "d9";
        case Form::Ind: return "@Ri";
        case Form::ImmD9: return "#i8, d9";
        case Form::ImmInd: return "#i8, @Ri";
        case Form::ImmR8: return "#i8, target";
        case Form::D9R8: return "d9, target";
        case Form::IndImmR8: return "@Ri, #i8, target";
        case Form::IndR8: return "@Ri, target";
        case Form::D9BitR8: return "d9, bit, target";
        case Form::D9Bit: return "d9, bit";
    }
    return "?";
}

bool is_mnemonic(const std::string& m) {
    for (const OpInfo& o : optable)
        if (m == o.mnemonic) return true;
    return false;
}

struct Assembler {
    int pass = 1;
    int64_t loc = 0;   // address of the next byte
    int64_t here = 0;  // address at the start of the current statement ($)
    std::map<std::string, Symbol> symbols;
    std::map<std::string, SourceFile> files;
    std::vector<uint8_t> mem = std::vector<uint8_t>(ASM_FLASH_SIZE, 0);
    std::vector<bool> written = std::vector<bool>(ASM_FLASH_SIZE, false);
    int64_t top = 0;  // one past the highest byte written
    std::vector<uint8_t> line_bytes;
    std::string where;  // file:line of the statement being assembled
    AsmResult out;
    int depth = 0;
    std::vector<const SourceFile*> open;  // the include chain being read
    int64_t pass_lines = 0;
    std::vector<PendingEquate> pending;
    std::string missing;  // the first name found without a value, while equates are resolved

    // --- expressions -------------------------------------------------------------------

    struct Parser {
        Assembler& a;
        const std::string& s;
        size_t i = 0;
        int nesting = 0;

        // Counts one level of recursion for as long as it lives.
        struct Nest {
            int& n;
            explicit Nest(int& counter) : n(counter) {
                if (++n > MAX_NESTING)
                    fail("expression nested too deeply (more than %d parentheses or signs)",
                         MAX_NESTING - 1);
            }
            ~Nest() { n--; }
            Nest(const Nest&) = delete;
            Nest& operator=(const Nest&) = delete;
        };

        void ws() {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
        }
        bool eat(const char* tok) {
            ws();
            const size_t n = std::strlen(tok);
            if (s.compare(i, n, tok) != 0) return false;
            i += n;
            return true;
        }

        static Value combine(Value x, Value y, int64_t v) {
            Value r;
            r.known = x.known && y.known;
            r.v = r.known ? v : 0;
            return r;
        }
        static int64_t wrap(uint64_t u) { return static_cast<int64_t>(u); }

        Value expr() { return bor(); }
        Value bor() {
            Value x = bxor();
            while (true) {
                if (!eat("|")) return x;
                Value y = bxor();
                x = combine(x, y, x.v | y.v);
            }
        }
        Value bxor() {
            Value x = band();
            while (eat("^")) {
                Value y = band();
                x = combine(x, y, x.v ^ y.v);
            }
            return x;
        }
        Value band() {
            Value x = shift();
            while (eat("&")) {
                Value y = shift();
                x = combine(x, y, x.v & y.v);
            }
            return x;
        }
        Value shift() {
            Value x = add();
            while (true) {
                bool left;
                if (eat("<<"))
                    left = true;
                else if (eat(">>"))
                    left = false;
                else
                    return x;
                Value y = add();
                int64_t v = 0;
                if (x.known && y.known) {
                    if (y.v < 0 || y.v > 63) fail("shift count %lld out of range", (long long)y.v);
                    if (left)
                        v = wrap(static_cast<uint64_t>(x.v) << y.v);
                    else
                        v = x.v < 0 ? ~(~x.v >> y.v) : x.v >> y.v;
                }
                x = combine(x, y, v);
            }
        }
        Value add() {
            Value x = mul();
            while (true) {
                if (eat("+")) {
                    Value y = mul();
                    x = combine(x, y,
                                wrap(static_cast<uint64_t>(x.v) + static_cast<uint64_t>(y.v)));
                } else if (eat("-")) {
                    Value y = mul();
                    x = combine(x, y,
                                wrap(static_cast<uint64_t>(x.v) - static_cast<uint64_t>(y.v)));
                } else {
                    return x;
                }
            }
        }
        Value mul() {
            Value x = unary();
            while (true) {
                if (eat("*")) {
                    Value y = unary();
                    x = combine(x, y,
                                wrap(static_cast<uint64_t>(x.v) * static_cast<uint64_t>(y.v)));
                } else if (eat("/")) {
                    Value y = unary();
                    int64_t v = 0;
                    if (x.known && y.known) {
                        if (y.v == 0) fail("division by zero");
                        v = (y.v == -1) ? wrap(0 - static_cast<uint64_t>(x.v)) : x.v / y.v;
                    }
                    x = combine(x, y, v);
                } else {
                    return x;
                }
            }
        }
        Value unary() {
            const Nest nest(nesting);
            if (eat("-")) {
                Value x = unary();
                x.v = wrap(0 - static_cast<uint64_t>(x.v));
                return x;
            }
            if (eat("+")) return unary();
            if (eat("~")) {
                Value x = unary();
                x.v = ~x.v;
                return x;
            }
            return primary();
        }
        int64_t digits(int base) {
            const size_t start = i;
            uint64_t v = 0;
            while (i < s.size()) {
                const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (c >= 'a' && c <= 'z')
                    d = c - 'a' + 10;
                else
                    break;
                if (d >= base) fail("bad digit '%c' in a base-%d number", s[i], base);
                v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
                if (v > 0xFFFFFFFFu) fail("number too large");
                i++;
            }
            if (i == start) fail("number without digits");
            if (i < s.size() && name_char(s[i])) fail("bad number");
            return static_cast<int64_t>(v);
        }
        Value primary() {
            ws();
            if (i >= s.size()) fail("expression expected");
            const char c = s[i];
            Value r;
            if (c == '(') {
                i++;
                r = expr();
                ws();
                if (i >= s.size() || s[i] != ')') fail("missing ')'");
                i++;
                return r;
            }
            if (c == '$') {
                i++;
                if (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                    r.v = digits(16);
                } else {
                    r.v = a.here;  // the current address
                }
                return r;
            }
            if (c == '%') {
                i++;
                r.v = digits(2);
                return r;
            }
            if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                r.v = digits(16);
                return r;
            }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                r.v = digits(10);
                return r;
            }
            if (c == '\'') {
                i++;
                if (i >= s.size()) fail("unterminated character");
                int ch;
                if (s[i] == '\\') {
                    i++;
                    ch = escape(s, i);
                } else {
                    ch = static_cast<unsigned char>(s[i++]);
                }
                if (i >= s.size() || s[i] != '\'') fail("a character constant holds one character");
                i++;
                r.v = ch;
                return r;
            }
            if (name_start(c)) {
                const size_t start = i;
                while (i < s.size() && name_char(s[i])) i++;
                return a.lookup(s.substr(start, i - start));
            }
            fail("unexpected '%c' in expression", c);
        }
    };

    Value lookup(const std::string& name) {
        const int r = register_address(name);
        if (r >= 0) return Value{r, true};
        auto it = symbols.find(name);
        if (it != symbols.end() && it->second.known) return Value{it->second.value, true};
        if (missing.empty()) missing = name;
        if (pass == 2) {
            if (it != symbols.end())
                fail("the value of '%s' cannot be worked out (a circular definition?)",
                     name.c_str());
            fail("unknown name '%s'", name.c_str());
        }
        return Value{0, false};
    }

    Value eval(const std::string& text) {
        Parser p{*this, text};
        Value v = p.expr();
        p.ws();
        if (p.i != text.size()) fail("unexpected '%s' after expression", text.substr(p.i).c_str());
        return v;
    }

    // A value that must be known already in the first pass (it moves addresses).
    int64_t eval_now(const std::string& text, const char* what) {
        Value v = eval(text);
        if (!v.known) fail("%s must not depend on names defined further on", what);
        return v.v;
    }

    // --- output ------------------------------------------------------------------------

    void emit(int v) {
        if (loc >= ASM_FLASH_SIZE) fail("address $%llx is beyond the end of flash", (long long)loc);
        if (pass == 2) {
            if (written[static_cast<size_t>(loc)])
                fail("overwrites the byte already assembled at $%04llx", (long long)loc);
            written[static_cast<size_t>(loc)] = true;
            mem[static_cast<size_t>(loc)] = static_cast<uint8_t>(v);
            line_bytes.push_back(static_cast<uint8_t>(v));
            if (loc + 1 > top) top = loc + 1;
        }
        loc++;
    }

    // --- symbols -----------------------------------------------------------------------

    void check_name(const std::string& name) {
        if (name.empty() || !name_start(name[0])) fail("bad name '%s'", name.c_str());
        for (char c : name)
            if (!name_char(c)) fail("bad name '%s'", name.c_str());
        if (register_address(name) >= 0) fail("'%s' is a register name", name.c_str());
        if (is_mnemonic(lower(name))) fail("'%s' is an instruction name", name.c_str());
    }

    void define(const std::string& name, Value v) {
        check_name(name);
        Symbol& s = symbols[name];
        if (pass == 1) {
            if (!s.where.empty())
                fail("duplicate label '%s' (first defined at %s)", name.c_str(), s.where.c_str());
            s.where = where;
        }
        s.value = v.v;
        s.known = v.known;
    }

    // --- instructions ------------------------------------------------------------------

    static Operand classify(const std::string& text) {
        if (text[0] == '#') {
            std::string e = trim(text.substr(1));
            if (e.empty()) fail("'#' without a value");
            return Operand{Kind::Imm, e, 0};
        }
        if (text[0] == '@') {
            const std::string l = lower(trim(text.substr(1)));
            if (l.size() == 2 && l[0] == 'r' && l[1] >= '0' && l[1] <= '3')
                return Operand{Kind::Ind, l, l[1] - '0'};
            fail("bad indirect operand '%s' (expected @r0 to @r3)", text.c_str());
        }
        return Operand{Kind::Expr, text, 0};
    }

    // A branch, jump or call target; unknown (0, known false) only in the first pass.
    Value target(const Operand& o) {
        Value v = eval(o.text);
        if (v.known && (v.v < 0 || v.v > 0xFFFF))
            fail("target $%llx outside program memory ($0000-$ffff)", (long long)v.v);
        return v;
    }
    int64_t imm8(const Operand& o) {
        Value v = eval(o.text);
        if (v.known && (v.v < -128 || v.v > 255))
            fail("immediate %s does not fit in 8 bits", num(v.v).c_str());
        return v.v & 0xFF;
    }
    int64_t d9(const Operand& o) {
        Value v = eval(o.text);
        if (v.known && (v.v < 0 || v.v > 0x1FF))
            fail("data address $%llx out of range ($000-$1ff)", (long long)v.v);
        return v.v;
    }
    int64_t bitno(const Operand& o) {
        Value v = eval(o.text);
        if (v.known && (v.v < 0 || v.v > 7))
            fail("bit number %lld out of range (0-7)", (long long)v.v);
        return v.v;
    }
    // r8 from the address just past the instruction; the CPU adds modulo 64 KiB.
    int rel8(Value t, int64_t next, const char* mn) {
        if (!t.known) return 0;
        const int64_t tgt = t.v;
        const int64_t d = ((tgt - next) % 0x10000 + 0x10000) % 0x10000;
        const int64_t off = d >= 0x8000 ? d - 0x10000 : d;
        if (off < -128 || off > 127)
            fail("%s target $%04llx out of range (offset %lld, must be -128..127)", mn,
                 (long long)tgt, (long long)off);
        return static_cast<int>(off & 0xFF);
    }

    void instruction(const std::string& mn, const std::string& rest) {
        std::vector<Operand> ops;
        std::string pattern;
        for (const std::string& t : split_operands(rest)) {
            ops.push_back(classify(t));
            pattern += ops.back().kind == Kind::Imm   ? 'I'
                       : ops.back().kind == Kind::Ind ? '@'
                                                      : 'E';
        }

        // Every opcode of this mnemonic whose operand syntax matches.
        std::vector<int> cands;
        std::string expected;
        for (int op = 0; op < 256; op++) {
            const OpInfo& o = optable[op];
            if (mn != o.mnemonic) continue;
            if (pattern == form_pattern(o.form)) {
                cands.push_back(op);
            } else if (expected.find(form_syntax(o.form)) == std::string::npos) {
                if (!expected.empty()) expected += " | ";
                expected += form_syntax(o.form);
            }
        }
        if (cands.empty()) {
            if (expected.empty()) fail("unknown instruction '%s'", mn.c_str());
            fail("wrong operands for '%s' (expected %s)", mn.c_str(), expected.c_str());
        }
        const OpInfo& info = optable[cands[0]];
        const int64_t at = loc;
        if (at + info.length > CODE_LIMIT)
            fail("instruction at $%llx does not fit below $10000, where code must lie",
                 (long long)at);
        const int64_t next = at + info.length;

        // Operand values, and the bits they place in the opcode.
        int64_t addr = 0, bit = 0, ri = 0;
        std::vector<int> bytes;
        const Form f = info.form;
        auto want = [&](int op) -> bool {
            switch (f) {
                case Form::D9:
                case Form::ImmD9:
                case Form::D9R8: return (op & 1) == (addr >> 8);
                case Form::Ind:
                case Form::ImmInd:
                case Form::IndImmR8:
                case Form::IndR8: return (op & 3) == ri;
                case Form::A12:
                    return ((op >> 4) & 1) == ((addr >> 11) & 1) && (op & 7) == ((addr >> 8) & 7);
                case Form::D9Bit:
                case Form::D9BitR8: return ((op >> 4) & 1) == (addr >> 8) && (op & 7) == bit;
                default: return true;
            }
        };
        switch (f) {
            case Form::None: break;
            case Form::R8: bytes = {rel8(target(ops[0]), next, mn.c_str())}; break;
            case Form::R16: {
                const int64_t r = (target(ops[0]).v - (at + 2)) & 0xFFFF;
                bytes = {static_cast<int>(r & 0xFF), static_cast<int>(r >> 8)};
                break;
            }
            case Form::A16: {
                const int64_t t = target(ops[0]).v;
                bytes = {static_cast<int>(t >> 8), static_cast<int>(t & 0xFF)};
                break;
            }
            case Form::A12: {
                const Value tv = target(ops[0]);
                const int64_t t = tv.v;
                const int64_t page = next & 0xF000;
                if (tv.known && (t & 0xF000) != page)
                    fail(
                        "%s target $%04llx is not in the 4 KiB page of the next instruction "
                        "($%04llx-$%04llx); use %sf",
                        mn.c_str(), (long long)t, (long long)page, (long long)(page + 0xFFF),
                        mn.c_str());
                addr = t & 0xFFF;
                bytes = {static_cast<int>(t & 0xFF)};
                break;
            }
            case Form::Imm: bytes = {static_cast<int>(imm8(ops[0]))}; break;
            case Form::D9:
                addr = d9(ops[0]);
                bytes = {static_cast<int>(addr & 0xFF)};
                break;
            case Form::Ind: ri = ops[0].ri; break;
            case Form::ImmD9: {
                const int i8 = static_cast<int>(imm8(ops[0]));
                addr = d9(ops[1]);
                bytes = {static_cast<int>(addr & 0xFF), i8};
                break;
            }
            case Form::ImmInd:
                ri = ops[1].ri;
                bytes = {static_cast<int>(imm8(ops[0]))};
                break;
            case Form::ImmR8: {
                const int i8 = static_cast<int>(imm8(ops[0]));
                bytes = {i8, rel8(target(ops[1]), next, mn.c_str())};
                break;
            }
            case Form::D9R8:
                addr = d9(ops[0]);
                bytes = {static_cast<int>(addr & 0xFF), rel8(target(ops[1]), next, mn.c_str())};
                break;
            case Form::IndImmR8: {
                ri = ops[0].ri;
                const int i8 = static_cast<int>(imm8(ops[1]));
                bytes = {i8, rel8(target(ops[2]), next, mn.c_str())};
                break;
            }
            case Form::IndR8:
                ri = ops[0].ri;
                bytes = {rel8(target(ops[1]), next, mn.c_str())};
                break;
            case Form::D9BitR8:
                addr = d9(ops[0]);
                bit = bitno(ops[1]);
                bytes = {static_cast<int>(addr & 0xFF), rel8(target(ops[2]), next, mn.c_str())};
                break;
            case Form::D9Bit:
                addr = d9(ops[0]);
                bit = bitno(ops[1]);
                bytes = {static_cast<int>(addr & 0xFF)};
                break;
        }
        int opcode = -1;
        for (int op : cands)
            if (want(op)) opcode = op;
        if (opcode < 0) {
            if (pass == 1)
                opcode = cands[0];  // a value not known yet; the length is the same
            else
                fail("no encoding of '%s' for these operands", mn.c_str());
        }
        emit(opcode);
        for (int b : bytes) emit(b);
    }

    // --- directives --------------------------------------------------------------------

    void directive(const std::string& name, const std::string& rest, const SourceFile& file) {
        const std::string d = lower(name);
        if (d == ".org") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.size() != 1) fail(".org takes one address");
            const int64_t a = eval_now(ops[0], ".org address");
            if (a < 0 || a > ASM_FLASH_SIZE)
                fail(".org address $%llx outside flash ($0-$1ffff)", (long long)a);
            loc = a;
        } else if (d == ".byte") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.empty()) fail(".byte needs at least one value");
            for (const std::string& o : ops) {
                if (o[0] == '"') {
                    for (uint8_t b : string_literal(o)) emit(b);
                    continue;
                }
                Value v = eval(o);
                if (v.known && (v.v < -128 || v.v > 255))
                    fail("byte value %s does not fit in 8 bits", num(v.v).c_str());
                emit(static_cast<int>(v.v & 0xFF));
            }
        } else if (d == ".word") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.empty()) fail(".word needs at least one value");
            for (const std::string& o : ops) {
                Value v = eval(o);
                if (v.known && (v.v < -32768 || v.v > 0xFFFF))
                    fail("word value %s does not fit in 16 bits", num(v.v).c_str());
                emit(static_cast<int>(v.v & 0xFF));  // little-endian: low byte first
                emit(static_cast<int>((v.v >> 8) & 0xFF));
            }
        } else if (d == ".string") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.empty()) fail(".string needs a string");
            for (const std::string& o : ops)
                for (uint8_t b : string_literal(o)) emit(b);
        } else if (d == ".fill") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.empty() || ops.size() > 2) fail(".fill takes a count and an optional value");
            const int64_t n = eval_now(ops[0], ".fill count");
            if (n < 0 || n > ASM_FLASH_SIZE) fail(".fill count %lld out of range", (long long)n);
            int64_t v = 0;
            if (ops.size() == 2) {
                Value x = eval(ops[1]);
                if (x.known && (x.v < -128 || x.v > 255))
                    fail("fill value %s does not fit in 8 bits", num(x.v).c_str());
                v = x.v & 0xFF;
            }
            if (pass == 1) {
                // Only the addresses matter here; a run of large fills stays cheap.
                if (loc + n > ASM_FLASH_SIZE)
                    fail("address $%x is beyond the end of flash", ASM_FLASH_SIZE);
                loc += n;
                return;
            }
            for (int64_t k = 0; k < n; k++) emit(static_cast<int>(v));
        } else if (d == ".equ") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.size() != 2) fail(".equ takes a name and a value");
            define_equate(ops[0], ops[1]);
        } else if (d == ".include") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.size() != 1) fail(".include takes one file name in double quotes");
            const std::vector<uint8_t> n = string_literal(ops[0]);
            std::string inc(n.begin(), n.end());
            if (inc.empty()) fail(".include needs a file name");
            if (inc[0] != '/') {
                const size_t slash = file.path.rfind('/');
                if (slash != std::string::npos) inc = file.path.substr(0, slash + 1) + inc;
            }
            if (depth >= MAX_INCLUDE_DEPTH) fail("includes nested too deeply");
            const SourceFile& f = load(inc);
            for (const SourceFile* o : open)
                if (o->key == f.key) fail("include cycle: '%s' is already being read", inc.c_str());
            if (pass == 2) out.listing += "; --- " + inc + "\n";
            run_file(f);
            if (pass == 2) out.listing += "; --- back in " + file.path + "\n";
        } else {
            fail("unknown directive '%s'", name.c_str());
        }
    }

    // --- lines -------------------------------------------------------------------------

    void statement(const std::string& line, const SourceFile& file) {
        // Labels "name:" (any number), then "name = expr", a directive or an instruction.
        // The line is walked by index: copying its rest per label would be quadratic.
        auto space = [&](size_t k) {
            return k < line.size() && std::isspace(static_cast<unsigned char>(line[k]));
        };
        size_t at = 0;
        while (true) {
            while (space(at)) at++;
            size_t i = at;
            while (i < line.size() && name_char(line[i])) i++;
            size_t j = i;
            while (space(j)) j++;
            if (i == at || !name_start(line[at])) break;
            if (j < line.size() && line[j] == ':') {
                define(line.substr(at, i - at), Value{loc, true});
                at = j + 1;
                continue;
            }
            if (j < line.size() && line[j] == '=') {
                define_equate(line.substr(at, i - at), trim(line.substr(j + 1)));
                return;
            }
            break;
        }
        const std::string text = trim(line.substr(at));
        if (text.empty()) return;
        size_t k = 0;
        while (k < text.size() && !std::isspace(static_cast<unsigned char>(text[k]))) k++;
        const std::string word = text.substr(0, k);
        const std::string rest = trim(text.substr(k));
        if (word[0] == '.')
            directive(word, rest, file);
        else
            instruction(lower(word), rest);
    }

    void run_file(const SourceFile& f) {
        depth++;
        open.push_back(&f);
        for (size_t n = 0; n < f.lines.size(); n++) {
            where = f.path + ":" + std::to_string(n + 1);
            const std::string saved_where = where;
            line_bytes.clear();
            here = loc;
            const int64_t start = loc;
            try {
                statement(strip_comment(f.lines[n]), f);
            } catch (const AsmError& e) {
                report(saved_where + ": " + e.msg);
            }
            if (pass == 2) list_line(start, f.lines[n]);
            if (++pass_lines > MAX_PASS_LINES) {
                report(saved_where + ": more than " + std::to_string(MAX_PASS_LINES) +
                       " lines to assemble in one pass (includes repeated without end?)");
                throw AsmStop{};
            }
        }
        open.pop_back();
        depth--;
    }

    void report(const std::string& e) {
        out.errors.push_back(e);
        if (out.errors.size() >= MAX_ERRORS) {
            out.errors.push_back("stopped after " + std::to_string(MAX_ERRORS) + " errors");
            throw AsmStop{};
        }
    }

    void list_line(int64_t start, const std::string& src) {
        char buf[64];
        size_t k = 0;
        bool first = true;
        do {
            std::string hex;
            for (size_t m = 0; m < 4 && k < line_bytes.size(); m++, k++) {
                std::snprintf(buf, sizeof buf, "%02x ", line_bytes[k]);
                hex += buf;
            }
            std::snprintf(buf, sizeof buf, "%05llx  %-12s",
                          (long long)(start + (k ? (k - 1) / 4 * 4 : 0)), hex.c_str());
            out.listing += buf;
            if (first) out.listing += src;
            out.listing += '\n';
            first = false;
        } while (k < line_bytes.size());
    }

    const SourceFile& load(const std::string& path) {
        auto it = files.find(path);
        if (it != files.end()) return it->second;
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        if (!fp) fail("cannot open '%s': %s", path.c_str(), std::strerror(errno));
        // Read in pieces up to the limit: a device or a directory must not pass as empty text.
        std::string text;
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
            if (text.size() + n > MAX_SOURCE_BYTES) {
                std::fclose(fp);
                fail("'%s' is larger than %zu MiB; not a source file", path.c_str(),
                     MAX_SOURCE_BYTES >> 20);
            }
            text.append(buf, n);
        }
        const int err = std::ferror(fp) ? errno : 0;
        std::fclose(fp);
        if (err) fail("cannot read '%s': %s", path.c_str(), std::strerror(err));
        return add_file(path, text);
    }

    const SourceFile& add_file(const std::string& path, const std::string& text) {
        SourceFile f;
        f.path = path;
        char real[PATH_MAX];
        f.key = realpath(path.c_str(), real) ? real : path;
        std::string line;
        for (char c : text) {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                f.lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) f.lines.push_back(line);
        return files[path] = f;
    }

    void define_equate(const std::string& name, const std::string& text) {
        const Value v = eval(text);
        define(name, v);
        if (pass == 1 && !v.known) pending.push_back(PendingEquate{name, text, here, where});
    }

    // Equates that lean on names defined further on, worked out once the first pass has fixed
    // every label: each is evaluated again only when a name it waits for has been worked out,
    // depth first with an explicit stack, so a chain of N costs N steps, not N passes. What
    // stays unknown (a circle, an unknown name) is reported by the second pass.
    void resolve_equates() {
        std::map<std::string, size_t> index;
        for (size_t k = 0; k < pending.size(); k++) index[pending[k].name] = k;
        enum : char { Fresh, Waiting, Done };
        std::vector<char> state(pending.size(), Fresh);
        for (size_t first = 0; first < pending.size(); first++) {
            if (state[first] != Fresh) continue;
            std::vector<size_t> stack{first};
            while (!stack.empty()) {
                const size_t k = stack.back();
                const PendingEquate& e = pending[k];
                state[k] = Waiting;
                missing.clear();
                here = e.here;
                where = e.where;
                Value v{0, false};
                try {
                    v = eval(e.text);
                } catch (const AsmError&) {
                }
                if (v.known) {
                    Symbol& s = symbols[e.name];
                    s.value = v.v;
                    s.known = true;
                }
                const auto dep = index.find(missing);
                if (v.known || dep == index.end() || state[dep->second] != Fresh) {
                    state[k] = Done;
                    stack.pop_back();
                } else {
                    stack.push_back(dep->second);
                }
            }
        }
        missing.clear();
    }

    void run_pass(int n, const SourceFile& main) {
        pass = n;
        loc = 0;
        depth = 0;
        pass_lines = 0;
        run_file(main);
    }

    AsmResult run(const SourceFile& main) {
        try {
            run_pass(1, main);
            if (!out.errors.empty()) return std::move(out);
            resolve_equates();
            run_pass(2, main);
        } catch (const AsmStop&) {
        }
        if (!out.errors.empty()) return std::move(out);
        const int64_t size = top < ASM_MIN_IMAGE ? ASM_MIN_IMAGE : top;
        if (size >= BARE_LIMIT)
            out.warnings.push_back(main.path + ": image of " + std::to_string(size) +
                                   " bytes reaches $1e200: the loader takes it as a whole flash "
                                   "dump, not a bare game");
        out.image.assign(mem.begin(), mem.begin() + size);
        for (const auto& s : symbols) out.symbols[s.first] = static_cast<int32_t>(s.second.value);
        out.listing += "\n; symbols\n";
        char buf[64];
        for (const auto& s : symbols) {
            std::snprintf(buf, sizeof buf, "%05llx  ", (long long)(s.second.value & 0xFFFFFFFF));
            out.listing += buf + s.first + "\n";
        }
        out.ok = true;
        return std::move(out);
    }
};

}  // namespace

AsmResult assemble_text(const std::string& text, const std::string& name) {
    Assembler a;
    const SourceFile& f = a.add_file(name, text);
    return a.run(f);
}

AsmResult assemble_file(const std::string& path) {
    Assembler a;
    try {
        const SourceFile& f = a.load(path);
        return a.run(f);
    } catch (const AsmError& e) {
        AsmResult r;
        r.errors.push_back(path + ": " + e.msg);
        return r;
    }
}
