/*
 * Carries out one directive line: it moves the location counter, emits data bytes, defines a name
 * or reads in another file. The lowercased name picks a branch, which splits the operands and has
 * them evaluated. In the first pass a data value may still be unknown and goes unchecked, but
 * whatever moves addresses must be known at once. Source includes go through include_path and load
 * to run_file, held in check by a.depth, a.open and a.include_bytes. Pictures share include_path,
 * but are decoded once, kept in a.pictures and emitted as plain bytes.
 */
#include "directives.h"

#include <cctype>
#include <vector>

#include "expr.h"
#include "findfile.h"
#include "lex.h"
#include "lines.h"
#include "output.h"
#include "picture.h"
#include "suggest.h"
#include "symbols.h"

namespace vmuasm {

using namespace asmlex;

namespace {

// Tested against a.depth before load is called, so a file one level too deep is never loaded.
constexpr int MAX_INCLUDE_DEPTH = 16;
// Bytes includes may bring in over one pass, counted at every use. Reached in a fraction of a
// second, where a file included many times at each level took seconds to reach the line cap.
constexpr size_t MAX_INCLUDE_BYTES = size_t{8} << 20;
// An icon's speed when the source gives none.
constexpr int ICON_DEFAULT_SPEED = 10;

// ".string N "s"" pads with zeros to N bytes, ".text N "s"" with spaces; without N both
// give the bytes of their strings.
void padded_string(Assembler& a, const std::string& d, const std::string& rest) {
    std::vector<std::string> ops = split_operands(rest);
    if (ops.empty()) fail("%s needs a string", d.c_str());
    // A leading quote means no length was given: every operand is then read as a string, and
    // nothing is cut or padded.
    if (ops[0][0] == '"') {
        for (const std::string& o : ops)
            for (uint8_t b : string_literal(o)) emit(a, b);
        return;
    }
    if (ops.size() == 1) {  // N "s" without a comma
        const size_t q = ops[0].find('"');
        if (q == std::string::npos)
            fail("expected a string in double quotes, got '%s'", ops[0].c_str());
        // For 8 "AB" the quote is at index 2, so ops becomes 8 and "AB", the same pair the form
        // with a comma gives.
        ops = {trim(ops[0].substr(0, q)), trim(ops[0].substr(q))};
    }
    if (ops.size() != 2) fail("%s takes a length and one string", d.c_str());
    const int64_t n = eval_now(a, ops[0], "a string's length");
    // Must come before the casts below, where a negative length would turn into a huge size_t.
    if (n < 0 || n > ASM_FLASH_SIZE) fail("string length %lld out of range", (long long)n);
    locate(a, ops[1]);
    std::vector<uint8_t> b = string_literal(ops[1]);
    // A string too long for its field is cut with a warning, not refused: .string 3 "HELLO" emits
    // HEL.
    if (static_cast<int64_t>(b.size()) > n) {
        warn(a, "string of " + std::to_string(b.size()) + " bytes cut to " + std::to_string(n));
        b.resize(static_cast<size_t>(n));
    }
    // .text 5 "AB" gives the hex bytes 41 42 20 20 20; .string would end the same field with 00 00
    // 00. A string cut above already has n bytes and stays as it is.
    b.resize(static_cast<size_t>(n), d == ".text" ? ' ' : 0);
    for (uint8_t c : b) emit(a, c);
}

// The file a quoted include name stands for: beside the including file, then in the -I
// folders, then beside the main source; a name that differs from the one on disk only in letter
// case is taken with a warning. A name found nowhere stays beside the including file, where
// opening it fails.
std::string include_path(Assembler& a, const std::string& quoted, const SourceFile& file) {
    locate(a, quoted);
    const std::vector<uint8_t> n = string_literal(quoted);
    const std::string name(n.begin(), n.end());
    if (name.empty()) fail(".include needs a file name");
    const size_t slash = file.path.rfind('/');
    // The slash is kept, so src/main.s gives src/ and the name can be appended directly. A path
    // without a slash gives "", which stands for the current folder.
    const std::string from = slash == std::string::npos ? "" : file.path.substr(0, slash + 1);
    // Last, the main source's folder: some sources name nested includes from there.
    std::vector<std::string> dirs = a.opt.include_dirs;
    // a.open holds the files being read, outermost first, so it must not be empty here.
    const std::string& top_path = a.open.front()->path;
    const size_t top_slash = top_path.rfind('/');
    dirs.push_back(top_slash == std::string::npos ? "" : top_path.substr(0, top_slash + 1));
    const FoundFile f = find_include(name, from, dirs);
    if (f.path.empty()) return name[0] == '/' ? name : from + name;
    if (f.case_differs) warn(a, "'" + name + "' taken as '" + f.path + "' (letter case differs)");
    return f.path;
}

// Decodes a picture the first time its path is asked for and serves it from a.pictures afterwards,
// so using it again, or running the second pass, neither reads it again nor lists it twice in
// a.out.inputs. A failed read leaves through fail before anything is stored.
const Picture& picture(Assembler& a, const std::string& path) {
    auto it = a.pictures.find(path);
    if (it != a.pictures.end()) return it->second;
    Picture pic;
    std::string err;
    if (!read_picture(path, pic, err)) fail("'%s': %s", path.c_str(), err.c_str());
    a.out.inputs.push_back(path);
    return a.pictures[path] = std::move(pic);
}

// .include icon "f.png|f.gif" [speed=N]: the header from its offset 0x40 on (icon count,
// speed, eyecatch none, CRC and size 0, the reserved bytes, the palette, then the frames).
// .include sprite "f.png" [header="no"]: width, height, then rows of dots, lit = dark.
void picture_include(Assembler& a, const std::string& rest, const SourceFile& file) {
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
    // The index just past the closing quote: the slice from q to e keeps both quotes, which
    // string_literal in include_path reads, and the options start at e.
    const size_t e = skip_quoted(rest, q);
    if (e == std::string::npos) fail("unterminated string");
    const std::string path = include_path(a, rest.substr(q, e - q), file);
    int64_t speed = ICON_DEFAULT_SPEED;
    bool header = true;
    // "speed=8", "speed = 8": spaces around '=' are not separators.
    std::string opts = rest.substr(e);
    // In " speed = 8" the '=' is at 7, from falls to 6 and to rises to 9, so three characters
    // become one and the text is " speed=8". Without this, words would split the option into
    // three.
    for (size_t eq = opts.find('='); eq != std::string::npos; eq = opts.find('=', eq + 1)) {
        size_t from = eq, to = eq + 1;
        while (from > 0 && std::isspace(static_cast<unsigned char>(opts[from - 1]))) from--;
        while (to < opts.size() && std::isspace(static_cast<unsigned char>(opts[to]))) to++;
        opts.replace(from, to - from, "=");
        // The '=' may have moved left; the search has to go on from its new place, or it could
        // step over the next one.
        eq = from;
    }
    for (const std::string& o : words(opts)) {
        const size_t eq = o.find('=');
        const std::string key = lower(o.substr(0, eq));
        // An option without '=', or with nothing after it, has an empty value and so ends in the
        // unknown option error.
        const std::string val = eq == std::string::npos ? "" : trim(o.substr(eq + 1));
        if (kind == "icon" && key == "speed" && !val.empty()) {
            speed = eval_now(a, val, "an icon's speed");
            if (speed < 0 || speed > 0xFFFF)
                fail("icon speed %lld does not fit in 16 bits", (long long)speed);
        } else if (kind == "sprite" && key == "header" && !val.empty()) {
            // The quotes are optional: "no" with them is four characters, and the two in the
            // middle are kept.
            const std::string v = lower(val[0] == '"' ? val.substr(1, val.size() - 2) : val);
            if (v != "no" && v != "yes") fail("header must be \"yes\" or \"no\"");
            header = v == "yes";
        } else {
            fail("unknown option '%s' for .include %s (%s)", o.c_str(), kind.c_str(),
                 kind == "icon" ? "speed=N" : "header=\"no\"");
        }
    }
    // Reached only once all options are accepted, so a bad option is reported before the picture
    // is read.
    const Picture& pic = picture(a, path);
    std::vector<uint8_t> bytes;
    std::string err;
    const bool ok = kind == "icon" ? icon_bytes(pic, static_cast<int>(speed), bytes, err)
                                   : sprite_bytes(pic, header, bytes, err);
    if (!ok) fail("'%s': %s", path.c_str(), err.c_str());
    for (uint8_t b : bytes) emit(a, b);
}

}  // namespace

void directive(Assembler& a, const std::string& name, const std::string& rest,
               const SourceFile& file) {
    // Branches compare the lowercased name, so .ORG works like .org; the error at the end still
    // shows the name as written.
    const std::string d = lower(name);
    if (d == ".org") {
        const std::vector<std::string> ops = split_operands(rest);
        if (ops.size() != 1) fail(".org takes one address");
        const int64_t to = eval_now(a, ops[0], ".org address");
        if (to < 0 || to > ASM_FLASH_SIZE)
            fail(".org address $%llx outside flash ($0-$1ffff)", (long long)to);
        // Only the counter moves: nothing is emitted for the gap, and the new address may lie
        // before the old one.
        a.loc = to;
    } else if (d == ".byte") {
        const std::vector<std::string> ops = split_operands(rest);
        if (ops.empty()) fail(".byte needs at least one value");
        for (const std::string& o : ops) {
            if (o[0] == '"') {
                for (uint8_t b : string_literal(o)) emit(a, b);
                continue;
            }
            Value v = eval(a, o);
            // Takes both the signed and the unsigned reading of a byte, so -1 and 255 both give
            // $FF. An unknown value skips the test, but a byte is still emitted for it so that
            // later addresses come out right.
            if (v.known && (v.v < -128 || v.v > 255))
                fail("byte value %s does not fit in 8 bits", num(v.v).c_str());
            emit(a, static_cast<int>(v.v & 0xFF));
        }
    } else if (d == ".word") {
        const std::vector<std::string> ops = split_operands(rest);
        if (ops.empty()) fail(".word needs at least one value");
        for (const std::string& o : ops) {
            Value v = eval(a, o);
            // The same double range for 16 bits: -1 and $FFFF are the same word, stored as FF FF.
            if (v.known && (v.v < -32768 || v.v > 0xFFFF))
                fail("word value %s does not fit in 16 bits", num(v.v).c_str());
            emit(a, static_cast<int>(v.v & 0xFF));  // little-endian: low byte first
            emit(a, static_cast<int>((v.v >> 8) & 0xFF));
        }
    } else if (d == ".string" || d == ".text") {
        padded_string(a, d, rest);
    } else if (d == ".cnop") {
        const std::vector<std::string> ops = split_operands(rest);
        if (ops.size() != 2) fail(".cnop takes an offset and an alignment");
        const int64_t off = eval_now(a, ops[0], ".cnop offset");
        const int64_t align = eval_now(a, ops[1], ".cnop alignment");
        if (align < 1 || align > ASM_FLASH_SIZE)
            fail(".cnop alignment %lld out of range", (long long)align);
        // The offset is a remainder modulo the alignment, so it has to be below it.
        if (off < 0 || off >= align)
            fail(".cnop offset %lld out of range (0 to the alignment less one)", (long long)off);
        // The smallest n that makes a.loc + n leave the remainder off. With off 0, align 256 and
        // a.loc 499, -499 % 256 is -243, adding 256 gives 13, and 499 + 13 is 512. C++ remainders
        // take the sign of the dividend, hence the added align; the last % turns a full align back
        // into 0.
        const int64_t n = ((off - a.loc) % align + align) % align;
        // Tested up front, so padding that cannot fit fails before any of it is emitted.
        if (a.loc + n > ASM_FLASH_SIZE)
            fail("address $%x is beyond the end of flash", ASM_FLASH_SIZE);
        for (int64_t k = 0; k < n; k++) emit(a, 0);
    } else if (d == ".fill") {
        const std::vector<std::string> ops = split_operands(rest);
        if (ops.empty() || ops.size() > 2) fail(".fill takes a count and an optional value");
        const int64_t n = eval_now(a, ops[0], ".fill count");
        if (n < 0 || n > ASM_FLASH_SIZE) fail(".fill count %lld out of range", (long long)n);
        int64_t v = 0;
        if (ops.size() == 2) {
            Value x = eval(a, ops[1]);
            if (x.known && (x.v < -128 || x.v > 255))
                fail("fill value %s does not fit in 8 bits", num(x.v).c_str());
            v = x.v & 0xFF;
        }
        // The value was evaluated and checked above, so its errors show in this pass too. The end
        // of flash must be tested here because emit is bypassed; a fill ending exactly at
        // ASM_FLASH_SIZE still fits.
        if (a.pass == 1) {
            // Only the addresses matter here; a run of large fills stays cheap.
            if (a.loc + n > ASM_FLASH_SIZE)
                fail("address $%x is beyond the end of flash", ASM_FLASH_SIZE);
            a.loc += n;
            return;
        }
        for (int64_t k = 0; k < n; k++) emit(a, static_cast<int>(v));
    } else if (d == ".equ") {
        const std::vector<std::string> ops = split_operands(rest);
        if (ops.size() != 2) fail(".equ takes a name and a value");
        define_equate(a, ops[0], ops[1]);
    } else if (d == ".include") {
        // Anything but a quote first must be a picture kind. An empty rest goes on to the operand
        // count below.
        if (!rest.empty() && rest[0] != '"') {
            picture_include(a, rest, file);
            return;
        }
        const std::vector<std::string> ops = split_operands(rest);
        if (ops.size() != 1) fail(".include takes one file name in double quotes");
        const std::string inc = include_path(a, ops[0], file);
        if (a.depth >= MAX_INCLUDE_DEPTH) fail("includes nested too deeply");
        const SourceFile& f = load(a, inc);
        // Compares keys, not paths, and only with files still open: including a file twice in a
        // row is allowed, including it from within itself is not.
        for (const SourceFile* o : a.open)
            if (o->key == f.key) fail("include cycle: '%s' is already being read", inc.c_str());
        a.include_bytes += f.bytes;
        if (a.include_bytes > MAX_INCLUDE_BYTES) {
            std::string chain;
            for (const SourceFile* o : a.open) chain += o->path + " > ";
            // Has to be set before fail, which does not return. The chain in the message runs from
            // the main source inwards, as in main.s > a.s > b.s.
            a.stop_now = true;
            fail(
                "includes bring in more than %zu MiB in one pass (a file included over and "
                "over?): %s%s",
                MAX_INCLUDE_BYTES >> 20, chain.c_str(), inc.c_str());
        }
        // Listing text is added in the second pass only, so each marker appears once per include.
        if (a.pass == 2) a.out.listing += "; --- " + inc + "\n";
        run_file(a, f);
        if (a.pass == 2) a.out.listing += "; --- back in " + file.path + "\n";
    } else {
        // Feeds the suggestion only; a new branch above needs its name added here to be suggested.
        std::vector<std::string> known;
        for (const char* k :
             {".org", ".byte", ".word", ".string", ".text", ".fill", ".include", ".equ", ".cnop"})
            known.push_back(k);
        fail("unknown directive '%s'%s", name.c_str(), did_you_mean(name, known).c_str());
    }
}

}  // namespace vmuasm
