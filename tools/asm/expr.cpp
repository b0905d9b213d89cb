/*
 * Evaluates operand expressions in 64-bit integers. eval first finds the text in the source line
 * through locate, then runs a Parser over it, whose rules call each other from the loosest
 * operator down to single numbers and names. A Value carries a known flag along with its number,
 * and one unknown operand makes the whole result unknown instead of failing. Errors leave as
 * AsmError, and eval adds the column from the last token the parser reached.
 */
#include "expr.h"

#include <cctype>
#include <cstring>

#include "lex.h"
#include "symbols.h"

namespace vmuasm {

using namespace asmlex;

namespace {

// Parentheses and unary operators recurse (every level passes through the unary rule); far past
// what any source needs, well short of the stack.
constexpr int MAX_NESTING = 1000;

// Recursive descent, one rule a precedence level, loosest first.
struct Parser {
    Assembler& a;
    // A reference, so the text has to outlive the parser.
    const std::string& s;
    size_t i = 0;
    size_t tok = 0;  // where the token being read starts, for errors
    int nesting = 0;

    // Counts one level of recursion for as long as it lives.
    struct Nest {
        int& n;
        explicit Nest(int& counter) : n(counter) {
            // The innermost operand takes a level as well: 999 signs before a number make 1000
            // levels, the most allowed, which is why the message says one less.
            if (++n > MAX_NESTING)
                fail("expression nested too deeply (more than %d parentheses or signs)",
                     MAX_NESTING - 1);
        }
        ~Nest() { n--; }
        // A copy would count its level down twice.
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    };

    // Also marks the token start, so it has to run before a token is examined for errors to point
    // at the right column.
    void ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
        tok = i;
    }
    // Takes tok if it comes next. On a mismatch only the spaces before it are used up, so rules
    // can try one operator after another. The parameter hides the member of the same name, which
    // ws sets.
    bool eat(const char* tok) {
        ws();
        const size_t n = std::strlen(tok);
        if (s.compare(i, n, tok) != 0) return false;
        i += n;
        return true;
    }

    // Callers compute v before it is known whether it counts; with an unknown side it is dropped
    // and 0 stands in.
    static Value combine(Value x, Value y, int64_t v) {
        Value r;
        r.known = x.known && y.known;
        r.v = r.known ? v : 0;
        return r;
    }
    // Arithmetic is done unsigned and converted back here, because signed overflow is undefined in
    // C++ while unsigned wraps.
    static int64_t wrap(uint64_t u) { return static_cast<int64_t>(u); }

    Value expr() { return bor(); }
    // Like the rules below, it folds to the left in a loop, so 10-3-2 is 5 and a long chain of
    // operators adds no recursion.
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
            // Sums bind tighter than shifts, as in C: 1<<2+1 is 8.
            Value y = add();
            int64_t v = 0;
            if (x.known && y.known) {
                // Shifting a 64-bit value by a negative count or by 64 and more is undefined, so
                // this must come before the shift.
                if (y.v < 0 || y.v > 63) fail("shift count %lld out of range", (long long)y.v);
                // A negative value is shifted right by way of its complement, which rounds down:
                // -5 >> 1 goes through 4 and 2 to -3, where -5 / 2 gives -2.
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
                x = combine(x, y, wrap(static_cast<uint64_t>(x.v) + static_cast<uint64_t>(y.v)));
            } else if (eat("-")) {
                Value y = mul();
                x = combine(x, y, wrap(static_cast<uint64_t>(x.v) - static_cast<uint64_t>(y.v)));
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
                x = combine(x, y, wrap(static_cast<uint64_t>(x.v) * static_cast<uint64_t>(y.v)));
            } else if (eat("/")) {
                Value y = unary();
                int64_t v = 0;
                if (x.known && y.known) {
                    if (y.v == 0) fail("division by zero");
                    // The lowest int64_t divided by -1 overflows, so this divisor is handled as a
                    // wrapping negation.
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
            // Signs act on the number even when it is unknown, so an unknown Value need not hold
            // 0; callers have to look at known.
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
            // Takes only the next operand: <$12FF+1 is $FF+1, or $100, while <($12FF+1) is 0.
            Value x = unary();
            x.v &= 0xFF;
            return x;
        }
        if (eat(">")) {
            Value x = unary();
            // Bits above the second byte are dropped: >$12345 is $23.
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
            // Letters beyond the base are errors, not the end of the number, so 12ab fails at 'a'
            // instead of leaving ab behind.
            if (d >= base) fail("bad digit '%c' in a base-%d number", s[i], base);
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            // Tested at each digit, so v stays within 32 bits and the next multiplication cannot
            // overflow.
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
            // A hex digit right after '$' makes a number, so $-2 is two below the current address
            // but $a is ten.
            if (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                r.v = digits(16);
            } else {
                r.v = a.here;  // the current address
            }
            return r;
        }
        // Only a prefix for binary: no rule takes '%' as a remainder operator.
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
                // The cast keeps bytes from 0x80 up positive where char is signed.
                ch = static_cast<unsigned char>(s[i++]);
            }
            if (i >= s.size() || s[i] != '\'') fail("a character constant holds one character");
            i++;
            r.v = ch;
            return r;
        }
        if (name_start(c) || (c == '.' && i + 1 < s.size() && name_start(s[i + 1]))) {
            // The first character is taken unseen, as it may be the dot of a name such as .loop.
            const size_t start = i++;
            while (i < s.size() && name_char(s[i])) i++;
            return lookup(a, s.substr(start, i - start));
        }
        fail("unexpected '%c' in expression", c);
    }
};

}  // namespace

// Operands have to be located in source order: moving a.scan past each find lets the second 5 of
// ".byte 5, 5" get its own column. A piece not found changes neither a.col nor a.scan.
size_t locate(Assembler& a, const std::string& piece) {
    if (!a.raw || piece.empty()) return std::string::npos;
    const size_t p = a.raw->find(piece, a.scan);
    if (p == std::string::npos) return p;
    a.col = p + 1;
    a.scan = p + piece.size();
    return p;
}

Value eval(Assembler& a, const std::string& text) {
    const size_t base = locate(a, text);
    Parser p{a, text};
    try {
        Value v = p.expr();
        p.ws();
        if (p.i != text.size()) fail("unexpected '%s' after expression", text.substr(p.i).c_str());
        return v;
    } catch (AsmError& e) {
        // A column set deeper down is kept. Otherwise, for "1+/2" at offset 6 the bad token starts
        // at 2, which gives the 1-based column 9.
        if (!e.col && base != std::string::npos) e.col = base + p.tok + 1;
        throw;
    }
}

int64_t eval_now(Assembler& a, const std::string& text, const char* what) {
    Value v = eval(a, text);
    // Both passes must lay out the same addresses, so a value that would only be known later is
    // refused.
    if (!v.known) fail("%s must not depend on names defined further on", what);
    return v.v;
}

}  // namespace vmuasm
