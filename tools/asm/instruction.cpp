/*
 * Turns one instruction into its opcode and operand bytes. The operands are first reduced to a
 * pattern of kinds, which selects the opcodes of the mnemonic that fit. Their form then says how
 * the operands are evaluated and laid out, and since some address bits, bit numbers and register
 * numbers sit in the opcode itself, the final opcode is chosen only after that. The first pass
 * accepts unknown values and needs just the length to be right.
 */
#include "instruction.h"

#include <cstdio>
#include <map>
#include <vector>

#include "cpu.h"
#include "expr.h"
#include "lex.h"
#include "output.h"
#include "suggest.h"

namespace vmuasm {

using namespace asmlex;

namespace {

constexpr int CODE_LIMIT = 0x10000;  // program memory the CPU can fetch from

// Keeps the low 16 bits and adds no '$'; the caller writes it.
std::string hex4(int64_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04llx", (long long)(v & 0xFFFF));
    return buf;
}

// Operand kinds as the syntax shows them: #expr, @Ri, or a plain expression.
enum class Kind { Imm, Ind, Expr };

struct Operand {
    Kind kind;
    std::string text;  // the expression (after '#'), or the register digit for @Ri
    // Meaningful for Kind::Ind only; the other kinds leave it 0.
    int ri = 0;
};

// One character an operand, in the alphabet instruction() builds its pattern from; the two must
// agree. Several forms share "E", so the pattern tells forms apart only within one mnemonic.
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

// The wording for error messages; it plays no part in matching.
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
    // Built from optable on the first call and kept for the whole run, so the references returned
    // stay valid.
    static const std::map<std::string, std::vector<int>> index = [] {
        std::map<std::string, std::vector<int>> m;
        for (int op = 0; op < 256; op++) m[optable[op].mnemonic].push_back(op);
        return m;
    }();
    // Lets an unknown word return a reference to an empty list.
    static const std::vector<int> none;
    const auto it = index.find(mnemonic);
    return it == index.end() ? none : it->second;
}

Operand classify(const std::string& text) {
    if (text[0] == '#') {
        std::string e = trim(text.substr(1));
        if (e.empty()) fail("'#' without a value");
        return Operand{Kind::Imm, e, 0};
    }
    if (text[0] == '@') {
        // Case and spaces after '@' do not matter: "@ R2" gives the text r2 and ri 2.
        const std::string l = lower(trim(text.substr(1)));
        if (l.size() == 2 && l[0] == 'r' && l[1] >= '0' && l[1] <= '3')
            return Operand{Kind::Ind, l, l[1] - '0'};
        fail("bad indirect operand '%s' (expected @r0 to @r3)", text.c_str());
    }
    return Operand{Kind::Expr, text, 0};
}

// A branch, jump or call target; unknown (0, known false) only in the first pass.
Value target(Assembler& a, const Operand& o) {
    // The text is evaluated against the whole 64 KiB; whether the target is in reach is for rel8
    // or the A12 case to decide.
    Value v = eval(a, o.text);
    if (v.known && (v.v < 0 || v.v > 0xFFFF))
        fail("target $%llx outside program memory ($0000-$ffff)", (long long)v.v);
    return v;
}
int64_t imm8(Assembler& a, const Operand& o) {
    Value v = eval(a, o.text);
    // Signed and unsigned readings are both taken, so #-1 and #255 give the same byte, $FF.
    if (v.known && (v.v < -128 || v.v > 255))
        fail("immediate %s does not fit in 8 bits", num(v.v).c_str());
    return v.v & 0xFF;
}
// Returns all nine bits: callers put the low eight in a byte, and bit 8 selects the opcode.
int64_t d9(Assembler& a, const Operand& o) {
    Value v = eval(a, o.text);
    if (v.known && (v.v < 0 || v.v > 0x1FF))
        fail("data address $%llx out of range ($000-$1ff)", (long long)v.v);
    return v.v;
}
int64_t bitno(Assembler& a, const Operand& o) {
    Value v = eval(a, o.text);
    if (v.known && (v.v < 0 || v.v > 7)) fail("bit number %lld out of range (0-7)", (long long)v.v);
    return v.v;
}
// r8 from the address just past the instruction; the CPU adds modulo 64 KiB.
int rel8(Value t, int64_t next, const char* mn) {
    // An unknown target would look like a branch to a low address and could fail the range test
    // for no reason.
    if (!t.known) return 0;
    const int64_t tgt = t.v;
    // Distance around the 64 KiB ring, then read as signed. From next $FFFE to $0005 it is 7, a
    // short step forward over the top; from $0102 to $0100 it is $FFFE, which becomes -2 and the
    // byte $FE.
    const int64_t d = ((tgt - next) % 0x10000 + 0x10000) % 0x10000;
    const int64_t off = d >= 0x8000 ? d - 0x10000 : d;
    if (off < -128 || off > 127)
        fail("%s target $%04llx out of range (offset %lld, must be -128..127)", mn, (long long)tgt,
             (long long)off);
    return static_cast<int>(off & 0xFF);
}

}  // namespace

// The lookup is by exact spelling, so m must already be in the letter case optable uses.
bool is_mnemonic(const std::string& m) {
    return !opcodes_of(m).empty();
}

// mn is the key for the lookup, written the word shown when that lookup finds nothing.
void instruction(Assembler& a, const std::string& mn, const std::string& rest,
                 const std::string& written) {
    std::vector<Operand> ops;
    std::string pattern;
    for (const std::string& t : split_operands(rest)) {
        ops.push_back(classify(t));
        // "#5, @r1" gives "I@", which fits Form::ImmInd.
        pattern += ops.back().kind == Kind::Imm ? 'I' : ops.back().kind == Kind::Ind ? '@' : 'E';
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
        // Every opcode of a mnemonic either fits or adds to expected, so both being empty means
        // the word is in no table entry.
        if (expected.empty()) {
            // Noted in the first pass only, so the second does not add the word again.
            if (a.pass == 1) a.unknown_words.push_back(mn);
            std::vector<std::string> known;
            if (!a.quiet) {  // a suggestion walks every name; thrown away when quiet
                for (const OpInfo& o : optable) known.push_back(o.mnemonic);
                for (const auto& m : a.macros) known.push_back(m.second.name);
            }
            fail("unknown instruction '%s'%s", written.c_str(),
                 did_you_mean(written, known).c_str());
        }
        fail("wrong operands for '%s' (expected %s)", mn.c_str(), expected.c_str());
    }
    // From here on the first candidate speaks for all: they are taken to share one form and one
    // length, and differ only in the bits want() checks.
    const OpInfo& info = optable[cands[0]];
    const int64_t at = a.loc;
    // The last byte has to fit as well: two bytes are accepted at $FFFE and refused at $FFFF.
    if (at + info.length > CODE_LIMIT)
        fail("instruction at $%llx does not fit below $10000, where code must lie", (long long)at);
    const int64_t next = at + info.length;

    // Operand values, and the bits they place in the opcode.
    int64_t addr = 0, bit = 0, ri = 0;
    std::vector<int> bytes;
    const Form f = info.form;
    // Tells whether the bits an opcode has built in agree with the operands. It reads addr, bit
    // and ri by reference, so it may be called only after the switch below has set them.
    auto want = [&](int op) -> bool {
        switch (f) {
            case Form::D9:
            case Form::ImmD9:
            // Bit 8 of a data address is bit 0 of the opcode: $123 needs an odd opcode, followed
            // by the byte $23.
            case Form::D9R8: return (op & 1) == (addr >> 8);
            case Form::Ind:
            case Form::ImmInd:
            case Form::IndImmR8:
            case Form::IndR8: return (op & 3) == ri;
            case Form::A12:
                // Address bit 11 is opcode bit 4, and bits 10 to 8 are its low three: $A34 needs
                // bit 4 set and 2 in the low bits, with $34 as the byte.
                return ((op >> 4) & 1) == ((addr >> 11) & 1) && (op & 7) == ((addr >> 8) & 7);
            case Form::D9Bit:
            // Here the low three bits hold the bit number, so address bit 8 moves up to opcode bit
            // 4.
            case Form::D9BitR8: return ((op >> 4) & 1) == (addr >> 8) && (op & 7) == bit;
            default: return true;
        }
    };
    switch (f) {
        case Form::None: break;
        case Form::R8: bytes = {rel8(target(a, ops[0]), next, mn.c_str())}; break;
        case Form::R16: {
            // Counted from at + 2, not from next, and stored low byte first: from $1000 to $1234
            // it is $0232, bytes 32 02. The mask wraps backward distances.
            const int64_t r = (target(a, ops[0]).v - (at + 2)) & 0xFFFF;
            bytes = {static_cast<int>(r & 0xFF), static_cast<int>(r >> 8)};
            break;
        }
        case Form::A16: {
            const int64_t t = target(a, ops[0]).v;
            // High byte first, the reverse of R16: $1234 is stored as 12 34.
            bytes = {static_cast<int>(t >> 8), static_cast<int>(t & 0xFF)};
            break;
        }
        case Form::A12: {
            const Value tv = target(a, ops[0]);
            const int64_t t = tv.v;
            // The page is that of the following instruction, so two bytes at $0FFF reach targets
            // in $1000-$1FFF.
            const int64_t page = next & 0xF000;
            // An unknown target has no real page yet, so the test waits until it is known.
            if (tv.known && (t & 0xF000) != page) {
                char buf[200];
                std::snprintf(buf, sizeof buf,
                              "%s target $%04llx is not in the 4 KiB page of the next "
                              "instruction ($%04llx-$%04llx); use %sf",
                              mn.c_str(), (long long)t, (long long)page, (long long)(page + 0xFFF),
                              mn.c_str());
                // With compat set the page bits are replaced instead: target $1234 from page $2000
                // becomes $2234.
                if (!a.opt.compat) fail("%s", buf);
                // What old builds did: the low 12 bits, so it lands in this page.
                warn(a, std::string(buf) + "; it goes to $" + hex4(page | (t & 0xFFF)) +
                            " (--compat)");
            }
            addr = t & 0xFFF;
            bytes = {static_cast<int>(t & 0xFF)};
            break;
        }
        case Form::Imm: bytes = {static_cast<int>(imm8(a, ops[0]))}; break;
        case Form::D9:
            addr = d9(a, ops[0]);
            bytes = {static_cast<int>(addr & 0xFF)};
            break;
        case Form::Ind: ri = ops[0].ri; break;
        case Form::ImmD9: {
            // Evaluated first, in source order, because locate searches on from the previous
            // operand; in the output the address byte comes before the immediate.
            const int i8 = static_cast<int>(imm8(a, ops[0]));
            addr = d9(a, ops[1]);
            bytes = {static_cast<int>(addr & 0xFF), i8};
            break;
        }
        case Form::ImmInd:
            ri = ops[1].ri;
            bytes = {static_cast<int>(imm8(a, ops[0]))};
            break;
        case Form::ImmR8: {
            const int i8 = static_cast<int>(imm8(a, ops[0]));
            bytes = {i8, rel8(target(a, ops[1]), next, mn.c_str())};
            break;
        }
        case Form::D9R8:
            addr = d9(a, ops[0]);
            bytes = {static_cast<int>(addr & 0xFF), rel8(target(a, ops[1]), next, mn.c_str())};
            break;
        case Form::IndImmR8: {
            ri = ops[0].ri;
            const int i8 = static_cast<int>(imm8(a, ops[1]));
            bytes = {i8, rel8(target(a, ops[2]), next, mn.c_str())};
            break;
        }
        case Form::IndR8:
            ri = ops[0].ri;
            bytes = {rel8(target(a, ops[1]), next, mn.c_str())};
            break;
        case Form::D9BitR8:
            addr = d9(a, ops[0]);
            // The bit number adds no byte of its own; want() matches it against the opcode.
            bit = bitno(a, ops[1]);
            bytes = {static_cast<int>(addr & 0xFF), rel8(target(a, ops[2]), next, mn.c_str())};
            break;
        case Form::D9Bit:
            addr = d9(a, ops[0]);
            bit = bitno(a, ops[1]);
            bytes = {static_cast<int>(addr & 0xFF)};
            break;
    }
    int opcode = -1;
    // Forms with no bits in the opcode accept every candidate, and the last match is the one kept.
    for (int op : cands)
        if (want(op)) opcode = op;
    if (opcode < 0) {
        // An unknown operand can hold a number no opcode fits: ~name gives -1 while name is
        // unknown. The second pass treats the same mismatch as an error.
        if (a.pass == 1)
            opcode = cands[0];  // a value not known yet; the length is the same
        else
            fail("no encoding of '%s' for these operands", mn.c_str());
    }
    // Emitted only after every operand has been evaluated and checked, so a failing instruction
    // leaves no partial bytes. The opcode goes first, then the bytes in the order the switch put
    // them.
    emit(a, opcode);
    for (int b : bytes) emit(a, b);
}

}  // namespace vmuasm
