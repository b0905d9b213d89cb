// Two passes over the source: the first fixes every address (instruction lengths depend only
// on the operand syntax), the second evaluates operands and writes the bytes. Opcodes are
// chosen from the core's optable, so the assembler and the interpreter cannot disagree.
#include "asm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cpu.h"
#include "findfile.h"
#include "flashlayout.h"
#include "lex.h"
#include "macro.h"
#include "picture.h"
#include "readfile.h"

namespace {

constexpr int CODE_LIMIT = 0x10000;  // program memory the CPU can fetch from
constexpr int BARE_LIMIT =
    flashfs::FS_START;  // the loader takes larger images as whole flash dumps
constexpr int MAX_INCLUDE_DEPTH = 16;
// Parentheses and unary operators recurse (every level passes through the unary rule); far past
// what any source needs, well short of the stack.
constexpr int MAX_NESTING = 1000;
// A source file larger than this is not a program (a device, a stray binary); not read whole.
constexpr size_t MAX_SOURCE_BYTES = 16u << 20;
// Past this many errors the rest is noise; the run stops.
constexpr size_t MAX_ERRORS = 100;
// Bytes includes may bring in over one pass, counted at every use. Reached in a fraction of a
// second, where a file included many times at each level took seconds to reach the line cap.
constexpr size_t MAX_INCLUDE_BYTES = size_t{8} << 20;
constexpr int MAX_MACRO_DEPTH = 32;
// An icon's speed when the source gives none.
constexpr int ICON_DEFAULT_SPEED = 10;

using namespace asmlex;

// Macros nested too deep: thrown from the innermost call, it unwinds every expansion, so a
// macro that calls itself twice costs its depth in lines, not 2^depth, and is reported once,
// where the innermost call was.
struct MacroTooDeep : AsmError {};
struct Runaway {
    std::string at, msg, text;
    size_t col;
};

std::string hex4(int64_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04llx", (long long)(v & 0xFFFF));
    return buf;
}

struct Value {
    int64_t v = 0;
    bool known = true;
};

struct Symbol {
    int64_t value = 0;
    bool known = false;
    bool equate = false;
    std::string where;  // file:line of the definition
};

struct SourceFile {
    std::string path;
    std::string key;  // the real path, to know a file that is already open
    std::vector<std::string> lines;
    size_t bytes = 0;
};

// An equate whose value was not known where it stands, kept to be worked out after the
// first pass from what it names.
struct PendingEquate {
    std::string name;
    std::string text;
    int64_t here;
    std::string where;
    std::string scope;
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

// The opcodes of each mnemonic, in opcode order: every line looks its word up here.
const std::vector<int>& opcodes_of(const std::string& mnemonic) {
    static const std::map<std::string, std::vector<int>> index = [] {
        std::map<std::string, std::vector<int>> m;
        for (int op = 0; op < 256; op++) m[optable[op].mnemonic].push_back(op);
        return m;
    }();
    static const std::vector<int> none;
    const auto it = index.find(mnemonic);
    return it == index.end() ? none : it->second;
}

bool is_mnemonic(const std::string& m) {
    return !opcodes_of(m).empty();
}

// Edits (insert, delete, change a letter, swap two) between a and b, letter case ignored;
// stops counting past limit.
size_t distance(const std::string& a, const std::string& b, size_t limit) {
    const std::string x = lower(a), y = lower(b);
    if ((x.size() > y.size() ? x.size() - y.size() : y.size() - x.size()) > limit) return limit + 1;
    std::vector<size_t> prev2(y.size() + 1), prev(y.size() + 1), cur(y.size() + 1);
    for (size_t j = 0; j <= y.size(); j++) prev[j] = j;
    for (size_t i = 1; i <= x.size(); i++) {
        cur[0] = i;
        for (size_t j = 1; j <= y.size(); j++) {
            size_t d = std::min(prev[j] + 1, cur[j - 1] + 1);
            d = std::min(d, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1));
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d = std::min(d, prev2[j - 2] + 1);
            cur[j] = d;
        }
        prev2.swap(prev);
        prev.swap(cur);
    }
    return prev[y.size()];
}

// "; did you mean 'x'?" for the nearest of known (a third of the word's letters may differ,
// at least one), or "" when none is near.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& known) {
    const size_t limit = std::max<size_t>(1, word.size() / 3);
    size_t best = limit + 1;
    std::string pick;
    for (const std::string& k : known) {
        if (k == word) continue;
        const size_t d = distance(word, k, limit);
        if (d < best || (d == best && k < pick)) {
            best = d;
            pick = k;
        }
    }
    return pick.empty() ? "" : "; did you mean '" + pick + "'?";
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
    size_t include_bytes = 0;  // brought in by includes in this pass
    bool stop_now = false;     // an error that ends the run once it is reported
    std::vector<PendingEquate> pending;
    std::string missing;  // the first name found without a value, while equates are resolved
    AsmOptions opt;
    // Where in the line being assembled: its text, how far operands have been located, and the
    // 1-based column an error without one of its own points at.
    const std::string* raw = nullptr;
    size_t scan = 0;
    size_t col = 1;
    size_t stmt_col = 1;  // where the statement's word starts
    std::string scope;    // the last global label: local labels .name belong to it
    std::map<std::string, std::vector<std::string>> folded;  // lower case -> names as written
    std::map<std::string, Macro> macros;                     // by lower-case name
    int expansions = 0;                                      // so far in this pass: name%N
    int macro_depth = 0;
    std::string trace;  // " (in macro 'M', called at f:l)" for the lines of an expansion
    bool listed = false;
    std::map<std::string, Picture> pictures;
    bool quiet = false;       // no messages (a pass whose results are thrown away)
    bool first_walk = false;  // the first pass's first walk: errors may yet be undone
    // Macros known before a pass starts: those of the pass before, when a call came first.
    std::map<std::string, Macro> predefined;
    std::vector<std::string> unknown_words;   // lowered, as calls of the first pass met them
    std::map<std::string, bool> case_warned;  // "written>found" said once
    // Equates found to lean on themselves: each member's name -> "a -> b -> a".
    std::map<std::string, std::string> cycles;
    // Overlaps: which statement wrote each byte, and the run of bytes being written again.
    std::vector<int32_t> owner = std::vector<int32_t>(ASM_FLASH_SIZE, -1);
    std::vector<std::string> writers;              // file:line of each statement that wrote bytes
    int32_t writer = -1;                           // the current statement's, once it writes
    int64_t overlap_start = -1, overlap_end = -1;  // [start, end) being overwritten now
    int overlap_first = -1;                        // who wrote its first byte
    long overlap_msg = -1;  // its message (an error, or a warning with compat)
    bool overlap_is_error = true;

    // --- expressions -------------------------------------------------------------------

    struct Parser {
        Assembler& a;
        const std::string& s;
        size_t i = 0;
        size_t tok = 0;  // where the token being read starts, for errors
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
            tok = i;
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
            // The low and the high byte of what follows; binds as tightly as '-'.
            if (eat("<")) {
                Value x = unary();
                x.v &= 0xFF;
                return x;
            }
            if (eat(">")) {
                Value x = unary();
                x.v = (x.v >> 8) & 0xFF;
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
            if (name_start(c) || (c == '.' && i + 1 < s.size() && name_start(s[i + 1]))) {
                const size_t start = i++;
                while (i < s.size() && name_char(s[i])) i++;
                return a.lookup(s.substr(start, i - start));
            }
            fail("unexpected '%c' in expression", c);
        }
    };

    // The symbol a name stands for: as written, else the one name that differs only in letter
    // case (several such of one value count as one). Null when there is none.
    const std::pair<const std::string, Symbol>* find_symbol(const std::string& name) {
        auto it = symbols.find(name);
        if (it != symbols.end()) return &*it;
        auto f = folded.find(lower(name));
        if (f == folded.end()) return nullptr;
        const std::pair<const std::string, Symbol>* first = &*symbols.find(f->second[0]);
        for (size_t k = 1; k < f->second.size(); k++) {
            const Symbol& o = symbols.find(f->second[k])->second;
            if (!o.known || !first->second.known || o.value != first->second.value)
                fail("'%s' could be '%s' or '%s' (names that differ only in letter case)",
                     name.c_str(), f->second[0].c_str(), f->second[k].c_str());
        }
        return first;
    }

    // "; did you mean 'x'?" among the names known; it walks them all, so not when quiet.
    std::string symbol_hint(const std::string& name) const {
        if (quiet) return "";
        std::vector<std::string> v;
        for (const auto& s : symbols) v.push_back(s.first);
        return did_you_mean(name, v);
    }

    Value lookup(const std::string& written) {
        const bool local = written[0] == '.';
        const std::string name = local ? scope + written : written;
        const auto* sym = find_symbol(name);
        if (sym && sym->first != name && pass == 2 && register_address(name.c_str()) < 0) {
            const std::string key = written + ">" + sym->first;
            if (!case_warned[key]) {
                case_warned[key] = true;
                warn("'" + written + "' taken as '" + sym->first + "' (letter case differs)");
            }
        }
        if (sym && sym->second.known) return Value{sym->second.value, true};
        if (!sym && !local) {
            const int r = register_address(name.c_str());
            if (r >= 0) return Value{r, true};
        }
        if (missing.empty()) missing = sym ? sym->first : name;
        if (pass == 2) {
            if (sym) {
                auto c = cycles.find(sym->first);
                if (c != cycles.end()) fail("circular definition: %s", c->second.c_str());
                fail("the value of '%s' cannot be worked out (a circular definition?)",
                     written.c_str());
            }
            if (local && scope.empty())
                fail("unknown local label '%s' (no global label before it)", written.c_str());
            if (local)
                fail("unknown local label '%s' (under '%s')%s", written.c_str(), scope.c_str(),
                     symbol_hint(name).c_str());
            fail("unknown name '%s'%s", written.c_str(), symbol_hint(name).c_str());
        }
        return Value{0, false};
    }

    // Where piece stands in the line being assembled, searched from the last operand found, so
    // that errors point at it; npos when it is not there as written.
    size_t locate(const std::string& piece) {
        if (!raw || piece.empty()) return std::string::npos;
        const size_t p = raw->find(piece, scan);
        if (p == std::string::npos) return p;
        col = p + 1;
        scan = p + piece.size();
        return p;
    }

    Value eval(const std::string& text) {
        const size_t base = locate(text);
        Parser p{*this, text};
        try {
            Value v = p.expr();
            p.ws();
            if (p.i != text.size())
                fail("unexpected '%s' after expression", text.substr(p.i).c_str());
            return v;
        } catch (AsmError& e) {
            if (!e.col && base != std::string::npos) e.col = base + p.tok + 1;
            throw;
        }
    }

    // A value that must be known already in the first pass (it moves addresses).
    int64_t eval_now(const std::string& text, const char* what) {
        Value v = eval(text);
        if (!v.known) fail("%s must not depend on names defined further on", what);
        return v.v;
    }

    // --- output ------------------------------------------------------------------------

    void emit(int v) {
        col = stmt_col;  // what goes wrong here is the statement's, not an operand's
        if (loc >= ASM_FLASH_SIZE) fail("address $%llx is beyond the end of flash", (long long)loc);
        if (pass == 2) {
            const size_t at = static_cast<size_t>(loc);
            if (writer < 0) {
                writer = static_cast<int32_t>(writers.size());
                writers.push_back(where);
            }
            if (written[at])
                overlap(loc);
            else
                end_overlap();
            // The first byte stays, unless old builds' rule (the later one wins) is asked for.
            if (!written[at] || opt.compat) {
                mem[at] = static_cast<uint8_t>(v);
                owner[at] = writer;
            }
            written[at] = true;
            line_bytes.push_back(static_cast<uint8_t>(v));
            if (line_first < 0) line_first = loc;
            line_count++;
            if (loc + 1 > top) top = loc + 1;
        }
        loc++;
    }

    // A byte written a second time: one message for a whole run of such bytes, naming the
    // line that wrote the first of them; assembly goes on at the address it was at.
    std::string overlap_text, overlap_trace;
    void overlap(int64_t at) {
        if (overlap_msg >= 0 && at == overlap_end) {
            overlap_end++;
            return;
        }
        end_overlap();
        const int32_t w = owner[static_cast<size_t>(at)];
        char buf[96];
        std::snprintf(buf, sizeof buf, "overwrites $%04llx, already written by the line at ",
                      (long long)at);
        overlap_text = buf + (w >= 0 ? writers[static_cast<size_t>(w)] : std::string("?"));
        if (opt.compat) overlap_text += "; the later byte is kept (--compat)";
        overlap_trace = trace;
        overlap_start = at;
        overlap_end = at + 1;
        if (opt.compat) {
            warn(overlap_text + overlap_trace);
            overlap_msg = static_cast<long>(out.warnings.size()) - 1;
        } else {
            overlap_msg = static_cast<long>(out.errors.size());
            report(where, stmt_col, overlap_text + overlap_trace, raw ? *raw : "");
        }
    }
    // The run of overwritten bytes has ended: its message gets its extent.
    void end_overlap() {
        if (overlap_msg < 0) return;
        const long k = overlap_msg;
        overlap_msg = -1;
        if (overlap_end - overlap_start < 2) return;
        char buf[80];
        std::snprintf(buf, sizeof buf, " ($%04llx-$%04llx, %lld bytes)", (long long)overlap_start,
                      (long long)(overlap_end - 1), (long long)(overlap_end - overlap_start));
        std::vector<std::string>& list = opt.compat ? out.warnings : out.errors;
        if (k >= static_cast<long>(list.size())) return;
        std::string& m = list[static_cast<size_t>(k)];
        const std::string tail = overlap_text + overlap_trace;
        if (m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0)
            m = m.substr(0, m.size() - tail.size()) + overlap_text + buf + overlap_trace;
    }

    // --- symbols -----------------------------------------------------------------------

    void check_name(const std::string& name) {
        if (name.empty() || !name_start(name[0])) fail("bad name '%s'", name.c_str());
        for (char c : name)
            if (!name_char(c)) fail("bad name '%s'", name.c_str());
        if (register_address(name.c_str()) >= 0) fail("'%s' is a register name", name.c_str());
        if (is_mnemonic(lower(name))) fail("'%s' is an instruction name", name.c_str());
    }

    // A register name may be given by an equate (include files of register addresses do):
    // to its own address it changes nothing; to another value the name means that value in
    // this source, with a warning.
    void define(const std::string& name, Value v, bool equate = false) {
        const int reg = equate && name[0] != '.' ? register_address(name.c_str()) : -1;
        if (reg < 0) check_name(name[0] == '.' ? name.substr(1) : name);
        if (reg >= 0 && v.known && v.v != reg && pass == 2)
            warn("'" + name + "' is the register at " + num(reg) + "; this source makes it " +
                 num(v.v) + ", which it means wherever the name stands");
        Symbol& s = symbols[name];
        if (pass == 1) {
            // An equate given again the value it has (two include files of the same names)
            // is harmless; anything else defined twice is an error.
            const bool same = equate && s.equate && s.known && v.known && s.value == v.v;
            if (same) return;
            if (!s.where.empty())
                fail("duplicate label '%s' (first defined at %s)", name.c_str(), s.where.c_str());
            s.where = where;
            s.equate = equate;
            folded[lower(name)].push_back(name);
        }
        s.value = v.v;
        s.known = v.known;
    }

    // "name:" or ".name:": a global label opens the scope of the local ones after it; the
    // unique labels of a macro (name%) do not.
    void define_label(const std::string& written) {
        if (written[0] == '.') {
            define(scope + written, Value{loc, true});
            return;
        }
        define(written, Value{loc, true});
        if (written.find('%') == std::string::npos) scope = written;
    }

    void warn(const std::string& msg) {
        if (pass == 2 && !quiet)
            out.warnings.push_back(where + ":" + std::to_string(col) + ": warning: " + msg);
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

    void instruction(const std::string& mn, const std::string& rest, const std::string& written) {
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
        for (int op : opcodes_of(mn)) {
            const OpInfo& o = optable[op];
            if (pattern == form_pattern(o.form)) {
                cands.push_back(op);
            } else if (expected.find(form_syntax(o.form)) == std::string::npos) {
                if (!expected.empty()) expected += " | ";
                expected += form_syntax(o.form);
            }
        }
        if (cands.empty()) {
            if (expected.empty()) {
                if (pass == 1) unknown_words.push_back(mn);
                std::vector<std::string> known;
                if (!quiet) {  // a suggestion walks every name; thrown away when quiet
                    for (const OpInfo& o : optable) known.push_back(o.mnemonic);
                    for (const auto& m : macros) known.push_back(m.second.name);
                }
                fail("unknown instruction '%s'%s", written.c_str(),
                     did_you_mean(written, known).c_str());
            }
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
                if (tv.known && (t & 0xF000) != page) {
                    char buf[200];
                    std::snprintf(buf, sizeof buf,
                                  "%s target $%04llx is not in the 4 KiB page of the next "
                                  "instruction ($%04llx-$%04llx); use %sf",
                                  mn.c_str(), (long long)t, (long long)page,
                                  (long long)(page + 0xFFF), mn.c_str());
                    if (!opt.compat) fail("%s", buf);
                    // What old builds did: the low 12 bits, so it lands in this page.
                    warn(std::string(buf) + "; it goes to $" + hex4(page | (t & 0xFFF)) +
                         " (--compat)");
                }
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
        } else if (d == ".string" || d == ".text") {
            padded_string(d, rest);
        } else if (d == ".cnop") {
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.size() != 2) fail(".cnop takes an offset and an alignment");
            const int64_t off = eval_now(ops[0], ".cnop offset");
            const int64_t align = eval_now(ops[1], ".cnop alignment");
            if (align < 1 || align > ASM_FLASH_SIZE)
                fail(".cnop alignment %lld out of range", (long long)align);
            if (off < 0 || off >= align)
                fail(".cnop offset %lld out of range (0 to the alignment less one)",
                     (long long)off);
            const int64_t n = ((off - loc) % align + align) % align;
            if (loc + n > ASM_FLASH_SIZE)
                fail("address $%x is beyond the end of flash", ASM_FLASH_SIZE);
            for (int64_t k = 0; k < n; k++) emit(0);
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
            if (!rest.empty() && rest[0] != '"') {
                picture_include(rest, file);
                return;
            }
            const std::vector<std::string> ops = split_operands(rest);
            if (ops.size() != 1) fail(".include takes one file name in double quotes");
            const std::string inc = include_path(ops[0], file);
            if (depth >= MAX_INCLUDE_DEPTH) fail("includes nested too deeply");
            const SourceFile& f = load(inc);
            for (const SourceFile* o : open)
                if (o->key == f.key) fail("include cycle: '%s' is already being read", inc.c_str());
            include_bytes += f.bytes;
            if (include_bytes > MAX_INCLUDE_BYTES) {
                std::string chain;
                for (const SourceFile* o : open) chain += o->path + " > ";
                stop_now = true;
                fail(
                    "includes bring in more than %zu MiB in one pass (a file included over and "
                    "over?): %s%s",
                    MAX_INCLUDE_BYTES >> 20, chain.c_str(), inc.c_str());
            }
            if (pass == 2) out.listing += "; --- " + inc + "\n";
            run_file(f);
            if (pass == 2) out.listing += "; --- back in " + file.path + "\n";
        } else {
            std::vector<std::string> known;
            for (const char* k : {".org", ".byte", ".word", ".string", ".text", ".fill", ".include",
                                  ".equ", ".cnop"})
                known.push_back(k);
            fail("unknown directive '%s'%s", name.c_str(), did_you_mean(name, known).c_str());
        }
    }

    // ".string N "s"" pads with zeros to N bytes, ".text N "s"" with spaces; without N both
    // give the bytes of their strings.
    void padded_string(const std::string& d, const std::string& rest) {
        std::vector<std::string> ops = split_operands(rest);
        if (ops.empty()) fail("%s needs a string", d.c_str());
        if (ops[0][0] == '"') {
            for (const std::string& o : ops)
                for (uint8_t b : string_literal(o)) emit(b);
            return;
        }
        if (ops.size() == 1) {  // N "s" without a comma
            const size_t q = ops[0].find('"');
            if (q == std::string::npos)
                fail("expected a string in double quotes, got '%s'", ops[0].c_str());
            ops = {trim(ops[0].substr(0, q)), trim(ops[0].substr(q))};
        }
        if (ops.size() != 2) fail("%s takes a length and one string", d.c_str());
        const int64_t n = eval_now(ops[0], "a string's length");
        if (n < 0 || n > ASM_FLASH_SIZE) fail("string length %lld out of range", (long long)n);
        locate(ops[1]);
        std::vector<uint8_t> b = string_literal(ops[1]);
        if (static_cast<int64_t>(b.size()) > n) {
            warn("string of " + std::to_string(b.size()) + " bytes cut to " + std::to_string(n));
            b.resize(static_cast<size_t>(n));
        }
        b.resize(static_cast<size_t>(n), d == ".text" ? ' ' : 0);
        for (uint8_t c : b) emit(c);
    }

    // The file a quoted include name stands for: beside the including file, then in the -I
    // folders, then beside the main source; a name that differs from the one on disk only in letter
    // case is taken with a warning. A name found nowhere stays beside the including file, where
    // opening it fails.
    std::string include_path(const std::string& quoted, const SourceFile& file) {
        locate(quoted);
        const std::vector<uint8_t> n = string_literal(quoted);
        const std::string name(n.begin(), n.end());
        if (name.empty()) fail(".include needs a file name");
        const size_t slash = file.path.rfind('/');
        const std::string from = slash == std::string::npos ? "" : file.path.substr(0, slash + 1);
        // Last, the main source's folder: some sources name nested includes from there.
        std::vector<std::string> dirs = opt.include_dirs;
        const std::string& top_path = open.front()->path;
        const size_t top_slash = top_path.rfind('/');
        dirs.push_back(top_slash == std::string::npos ? "" : top_path.substr(0, top_slash + 1));
        const FoundFile f = find_include(name, from, dirs);
        if (f.path.empty()) return name[0] == '/' ? name : from + name;
        if (f.case_differs) warn("'" + name + "' taken as '" + f.path + "' (letter case differs)");
        return f.path;
    }

    const Picture& picture(const std::string& path) {
        auto it = pictures.find(path);
        if (it != pictures.end()) return it->second;
        Picture pic;
        std::string err;
        if (!read_picture(path, pic, err)) fail("'%s': %s", path.c_str(), err.c_str());
        out.inputs.push_back(path);
        return pictures[path] = std::move(pic);
    }

    // .include icon "f.png|f.gif" [speed=N]: the header from its offset 0x40 on (icon count,
    // speed, eyecatch none, CRC and size 0, the reserved bytes, the palette, then the frames).
    // .include sprite "f.png" [header="no"]: width, height, then rows of dots, lit = dark.
    void picture_include(const std::string& rest, const SourceFile& file) {
        size_t k = 0;
        while (k < rest.size() && name_char(rest[k])) k++;
        const std::string kind = lower(rest.substr(0, k));
        if (kind != "icon" && kind != "sprite")
            fail(".include expected a string in double quotes (or icon, sprite), got '%s'",
                 rest.c_str());
        size_t q = k;
        while (q < rest.size() && std::isspace(static_cast<unsigned char>(rest[q]))) q++;
        if (q >= rest.size() || rest[q] != '"')
            fail(".include %s needs a file name in double quotes", kind.c_str());
        const size_t e = skip_quoted(rest, q);
        if (e == std::string::npos) fail("unterminated string");
        const std::string path = include_path(rest.substr(q, e - q), file);
        int64_t speed = ICON_DEFAULT_SPEED;
        bool header = true;
        // "speed=8", "speed = 8": spaces around '=' are not separators.
        std::string opts = rest.substr(e);
        for (size_t eq = opts.find('='); eq != std::string::npos; eq = opts.find('=', eq + 1)) {
            size_t a = eq, b = eq + 1;
            while (a > 0 && std::isspace(static_cast<unsigned char>(opts[a - 1]))) a--;
            while (b < opts.size() && std::isspace(static_cast<unsigned char>(opts[b]))) b++;
            opts.replace(a, b - a, "=");
            eq = a;
        }
        for (const std::string& o : words(opts)) {
            const size_t eq = o.find('=');
            const std::string key = lower(o.substr(0, eq));
            const std::string val = eq == std::string::npos ? "" : trim(o.substr(eq + 1));
            if (kind == "icon" && key == "speed" && !val.empty()) {
                speed = eval_now(val, "an icon's speed");
                if (speed < 0 || speed > 0xFFFF)
                    fail("icon speed %lld does not fit in 16 bits", (long long)speed);
            } else if (kind == "sprite" && key == "header" && !val.empty()) {
                const std::string v = lower(val[0] == '"' ? val.substr(1, val.size() - 2) : val);
                if (v != "no" && v != "yes") fail("header must be \"yes\" or \"no\"");
                header = v == "yes";
            } else {
                fail("unknown option '%s' for .include %s (%s)", o.c_str(), kind.c_str(),
                     kind == "icon" ? "speed=N" : "header=\"no\"");
            }
        }
        const Picture& pic = picture(path);
        std::vector<uint8_t> bytes;
        std::string err;
        const bool ok = kind == "icon" ? icon_bytes(pic, static_cast<int>(speed), bytes, err)
                                       : sprite_bytes(pic, header, bytes, err);
        if (!ok) fail("'%s': %s", path.c_str(), err.c_str());
        for (uint8_t b : bytes) emit(b);
    }

    // --- lines -------------------------------------------------------------------------

    void statement(const std::string& line, const SourceFile& file) {
        // Labels "name:" (any number), then "name = expr", a directive or an instruction.
        // The line is walked by index: copying its rest per label would be quadratic.
        auto space = [&](size_t k) {
            return k < line.size() && std::isspace(static_cast<unsigned char>(line[k]));
        };
        // "NAME EQU expr" (a colon after NAME allowed), in any case.
        auto equ_at = [&](size_t k) {
            return k + 3 <= line.size() && lower(line.substr(k, 3)) == "equ" &&
                   (k + 3 == line.size() || std::isspace(static_cast<unsigned char>(line[k + 3])));
        };
        size_t at = 0;
        while (true) {
            while (space(at)) at++;
            col = at + 1;
            const bool local = at + 1 < line.size() && line[at] == '.' && name_start(line[at + 1]);
            size_t i = local ? at + 1 : at;
            while (i < line.size() && name_char(line[i])) i++;
            size_t j = i;
            while (space(j)) j++;
            if (!local && (i == at || !name_start(line[at]))) break;
            const std::string name = line.substr(at, i - at);
            if (j < line.size() && line[j] == ':') {
                size_t e = j + 1;
                while (space(e)) e++;
                if (!local && equ_at(e)) {
                    scan = e + 3;
                    define_equate(name, trim(line.substr(e + 3)));
                    return;
                }
                define_label(name);
                at = j + 1;
                continue;
            }
            if (local && equ_at(j)) {
                scan = j + 3;
                define_equate(scope + name, trim(line.substr(j + 3)));
                return;
            }
            if (local) {
                // ".name" without a colon is a label when nothing or an instruction follows.
                const std::string next = first_word(line.substr(j));
                if (is_directive(lower(name)) || !(next.empty() || is_mnemonic(next) ||
                                                   macros.count(next) || is_directive(next)))
                    break;
                define_label(name);
                at = i;
                continue;
            }
            if (j < line.size() && line[j] == '=') {
                scan = j + 1;
                define_equate(name, trim(line.substr(j + 1)));
                return;
            }
            if (equ_at(j)) {
                scan = j + 3;
                define_equate(name, trim(line.substr(j + 3)));
                return;
            }
            break;
        }
        while (space(at)) at++;
        if (at >= line.size()) return;
        col = stmt_col = at + 1;
        // A directive's name ends where its letters do (.include"file"); other words at a space.
        size_t k = at + 1;
        if (line[at] == '.')
            while (k < line.size() && name_char(line[k])) k++;
        else
            while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) k++;
        const std::string word = line.substr(at, k - at);
        const std::string rest = trim(line.substr(k));
        scan = k;
        auto m = macros.find(lower(word));
        if (m != macros.end())
            expand(m->second, split_operands(rest));
        else if (word[0] == '.')
            directive(word, rest, file);
        else
            instruction(lower(word), rest, word);
    }

    // --- macros ------------------------------------------------------------------------

    // "%macro NAME params", checked against the instructions and the macros known.
    Macro macro_header(const std::string& line, const SourceFile& file, size_t lineno) {
        Macro m = parse_macro_header(line);
        m.file = file.path;
        m.where = file.path + ":" + std::to_string(lineno);
        const std::string key = lower(m.name);
        if (is_mnemonic(key) || is_directive(key))
            fail("'%s' is an instruction name", m.name.c_str());
        auto old = macros.find(key);
        if (old != macros.end() && old->second.where != m.where)
            fail("macro '%s' already defined at %s", m.name.c_str(), old->second.where.c_str());
        return m;
    }

    void expand(const Macro& m, const std::vector<std::string>& args) {
        if (args.size() != m.params.size())
            fail("macro '%s' takes %zu argument%s, given %zu", m.name.c_str(), m.params.size(),
                 m.params.size() == 1 ? "" : "s", args.size());
        if (macro_depth >= MAX_MACRO_DEPTH) {
            MacroTooDeep e;
            e.msg = "macros nested more than " + std::to_string(MAX_MACRO_DEPTH) +
                    " deep (a macro that calls itself?)";
            throw e;
        }
        const int id = ++expansions;
        if (pass == 2) {
            list_line(loc, *raw);
            listed = true;
        }
        const std::string saved_trace = trace, saved_where = where;
        const std::string* saved_raw = raw;
        trace = " (in macro '" + m.name + "', called at " + where + ")";
        auto restore = [&] {
            macro_depth--;
            trace = saved_trace;
            where = saved_where;
            raw = saved_raw;
        };
        macro_depth++;
        try {
            for (size_t k = 0; k < m.body.size(); k++)
                run_line(substitute(m.body[k], m, args, id), m.file, m.body_lines[k], "+ ");
        } catch (...) {
            restore();
            throw;
        }
        restore();
        listed = true;
    }

    void run_file(const SourceFile& f) {
        depth++;
        open.push_back(&f);
        Macro* defining = nullptr;
        Macro m;
        for (size_t n = 0; n < f.lines.size(); n++) {
            const std::string& text = f.lines[n];
            const std::string w = first_word(text);
            if (defining) {  // a macro's body is kept as text until %end
                if (w == "%end" || w == "%endm" || w == "%endmacro") {
                    macros[lower(m.name)] = m;
                    defining = nullptr;
                } else if (w == "%macro") {
                    where = f.path + ":" + std::to_string(n + 1);
                    report(where, 1, "a %macro inside the macro '" + m.name + "'", text);
                } else {
                    m.body.push_back(text);
                    m.body_lines.push_back(n + 1);
                }
                if (pass == 2) list_text(text);
                continue;
            }
            if (w == "%macro") {
                where = f.path + ":" + std::to_string(n + 1);
                try {
                    m = macro_header(text, f, n + 1);
                    defining = &m;
                } catch (const AsmError& e) {
                    report(where, 1, e.msg, text);
                }
                if (pass == 2) list_text(text);
                continue;
            }
            if (w == "%end" || w == "%endm" || w == "%endmacro") {
                where = f.path + ":" + std::to_string(n + 1);
                report(where, 1, "%end without a %macro", text);
                continue;
            }
            run_line(text, f.path, n + 1, "");
        }
        if (defining) {
            report(m.where, 1, "macro '" + m.name + "' has no %end before the end of the file", "");
        }
        open.pop_back();
        depth--;
    }

    // The first byte a line outside a macro's body wrote, and how many (a macro's call counts
    // its expansion's).
    int64_t line_first = -1;
    int32_t line_count = 0;

    // One line of a file or of a macro's expansion.
    void run_line(const std::string& text, const std::string& path, size_t lineno,
                  const char* mark) {
        where = path + ":" + std::to_string(lineno);
        const std::string saved_where = where;
        line_bytes.clear();
        writer = -1;
        here = loc;
        raw = &text;
        scan = 0;
        col = stmt_col = 1;
        listed = false;
        const int64_t start = loc;
        const bool outer = macro_depth == 0;
        const size_t lines_before = out.lines.size();
        if (outer) {
            line_first = -1;
            line_count = 0;
        }
        size_t a = 0;
        while (a < text.size() && std::isspace(static_cast<unsigned char>(text[a]))) a++;
        try {
            if (a == text.size() || text[a] != '*') {  // "*" starts a comment line
                const SourceFile* f = open.back();
                statement(strip_comment(text), *f);
            }
        } catch (const Runaway& r) {
            if (!outer) throw;
            report(r.at, r.col, r.msg, r.text);
        } catch (const MacroTooDeep& e) {
            Runaway r{saved_where, e.msg + trace, text, e.col ? e.col : col};
            if (!outer) throw r;
            report(r.at, r.col, r.msg, r.text);
        } catch (const AsmError& e) {
            report(saved_where, e.col ? e.col : col, e.msg + trace, text);
        }
        if (stop_now) throw AsmStop{};
        // An include's lines are listed themselves, not as the line that includes them.
        if (pass == 2 && outer && line_first >= 0 && out.lines.size() == lines_before)
            out.lines.push_back(
                {static_cast<int32_t>(line_first), line_count, path, static_cast<int32_t>(lineno)});
        if (pass == 2 && !listed) list_line(start, mark + text);
        if (++pass_lines > opt.max_pass_lines) {
            report(saved_where, 1,
                   "more than " + std::to_string(opt.max_pass_lines) +
                       " lines to assemble in one pass (includes or macros repeated without "
                       "end?)",
                   text);
            throw AsmStop{};
        }
    }

    // "file:line:column: error: reason", with the line and a caret under the column beside it.
    void report(const std::string& at, size_t column, const std::string& msg,
                const std::string& text) {
        if (quiet) return;
        out.errors.push_back(at + ":" + std::to_string(column) + ": error: " + msg);
        std::string caret;
        for (size_t k = 0; k + 1 < column && k < text.size(); k++)
            caret += text[k] == '\t' ? '\t' : ' ';
        out.contexts.push_back(text.empty() ? "" : "    " + text + "\n    " + caret + "^");
        if (out.errors.size() >= MAX_ERRORS) {
            if (first_walk) {  // the macros further on must still be found
                quiet = true;
                return;
            }
            out.errors.push_back("vmu-asm: error: stopped after " + std::to_string(MAX_ERRORS) +
                                 " errors");
            out.contexts.push_back("");
            throw AsmStop{};
        }
    }

    void list_text(const std::string& text) { out.listing += "                   " + text + "\n"; }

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
        // A device, a FIFO or a directory must neither pass as empty text nor be waited on.
        std::string text, why;
        if (!read_file(path, FileKind::Source, &text, &why)) {
            const int err = errno;
            if (err == EFBIG)
                fail("'%s' is larger than %zu MiB; not a source file", path.c_str(),
                     MAX_SOURCE_BYTES >> 20);
            if (err == ENODEV) fail("'%s' is not a regular file; not a source file", path.c_str());
            fail("cannot %s '%s': %s", err == EISDIR ? "read" : "open", path.c_str(),
                 std::strerror(err));
        }
        return add_file(path, text);
    }

    const SourceFile& add_file(const std::string& path, const std::string& text) {
        SourceFile f;
        f.path = path;
        f.bytes = text.size();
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
        out.inputs.push_back(path);
        return files[path] = f;
    }

    void define_equate(const std::string& name, const std::string& text) {
        const size_t at = col;  // the name's, for what define says
        const Value v = eval(text);
        col = at;
        define(name, v, true);
        if (pass == 1 && !v.known) pending.push_back(PendingEquate{name, text, here, where, scope});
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
                scope = e.scope;
                raw = nullptr;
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
                if (!v.known && dep != index.end() && state[dep->second] == Waiting) {
                    // A circle: from the equate waited for, up the stack to this one.
                    const auto from = std::find(stack.begin(), stack.end(), dep->second);
                    std::string chain;
                    for (auto m = from; m != stack.end(); ++m) chain += pending[*m].name + " -> ";
                    chain += pending[dep->second].name;
                    for (auto m = from; m != stack.end(); ++m) cycles[pending[*m].name] = chain;
                }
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
        include_bytes = 0;
        scope.clear();
        macros = predefined;
        expansions = 0;
        run_file(main);
        raw = nullptr;
    }

    // -D NAME=VALUE, as equates before the first line.
    void define_options() {
        where = "-D";
        for (const auto& d : opt.defines) {
            try {
                define(d.first, Value{d.second, true}, true);
            } catch (const AsmError& e) {
                out.errors.push_back("vmu-asm: error: -D " + d.first + ": " + e.msg);
                out.contexts.push_back("");
            }
        }
    }

    AsmResult run(const SourceFile& main) {
        try {
            define_options();
            if (!out.errors.empty()) return std::move(out);
            first_walk = true;
            run_pass(1, main);
            first_walk = false;
            // A macro called before its definition: the first pass knew the call as nothing
            // and so got its addresses wrong; it runs again knowing every macro.
            bool late = false;
            for (const std::string& w : unknown_words) late = late || macros.count(w);
            if (late) {
                predefined = macros;
                symbols.clear();
                folded.clear();
                pending.clear();
                unknown_words.clear();
                std::vector<std::string> read = std::move(out.inputs);
                out = AsmResult{};
                out.inputs = std::move(read);
                quiet = false;
                define_options();
                run_pass(1, main);
            } else if (quiet) {
                quiet = false;
                out.errors.push_back("vmu-asm: error: stopped after " + std::to_string(MAX_ERRORS) +
                                     " errors");
                out.contexts.push_back("");
            }
            if (!out.errors.empty()) return std::move(out);
            resolve_equates();
            run_pass(2, main);
            end_overlap();
        } catch (const AsmStop&) {
        }
        if (!out.errors.empty()) return std::move(out);
        const int64_t size = top < opt.pad ? opt.pad : top;
        if (size >= BARE_LIMIT)
            out.warnings.push_back(main.path + ": warning: image of " + std::to_string(size) +
                                   " bytes reaches $1e200: the loader takes it as a whole flash "
                                   "dump, not a bare game");
        out.image.assign(mem.begin(), mem.begin() + size);
        for (const auto& s : symbols) {
            out.symbols[s.first] = static_cast<int32_t>(s.second.value);
            if (!s.second.equate) out.labels.insert(s.first);
        }
        out.listing += "\n; symbols\n";
        char buf[64];
        for (const auto& s : symbols) {
            std::snprintf(buf, sizeof buf, "%05llx  ", (long long)(s.second.value & 0xFFFFFFFF));
            out.listing += buf + s.first + "\n";
        }
        // Where each source line's bytes are, for stepping by line: "AAAAA  N FILE:LINE".
        out.listing += "\n; lines\n";
        for (const AsmLine& l : out.lines) {
            std::snprintf(buf, sizeof buf, "%05x  %d ", static_cast<unsigned>(l.addr), l.bytes);
            out.listing += buf + l.file + ":" + std::to_string(l.line) + "\n";
        }
        out.ok = true;
        return std::move(out);
    }
};

}  // namespace

AsmResult assemble_text(const std::string& text, const std::string& name, const AsmOptions& opt) {
    Assembler a;
    a.opt = opt;
    const SourceFile& f = a.add_file(name, text);
    return a.run(f);
}

AsmResult assemble_file(const std::string& path, const AsmOptions& opt) {
    Assembler a;
    a.opt = opt;
    try {
        const SourceFile& f = a.load(path);
        return a.run(f);
    } catch (const AsmError& e) {
        AsmResult r;
        r.errors.push_back(path + ": error: " + e.msg);
        r.contexts.push_back("");
        return r;
    }
}
