#include "source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "cpu.h"
#include "disasm.h"

namespace {

constexpr size_t CODE_LIMIT = 0x10000;
constexpr size_t MIN_IMAGE = 1152;  // vmu-asm pads to this unless told --pad none
// Where a game keeps its header: three texts, then the icon fields from $240.
constexpr size_t HEADER = 0x200, ICON = 0x240, ICON_FIELDS = 0x40;
constexpr size_t FRAME_BYTES = 512;

// Where the program starts: the reset, the interrupt vectors, and where the firmware comes
// back after a service (flash write, verify, read, clock).
constexpr int ENTRIES[] = {0x00, 0x03, 0x0B, 0x13,  0x1B,  0x23,  0x2B, 0x33,
                           0x3B, 0x43, 0x4B, 0x105, 0x115, 0x125, 0x139};
// The firmware's own entries: a jump there runs the firmware, not the bytes of the game.
constexpr int FIRMWARE[] = {0x100, 0x108, 0x110, 0x120, 0x130, 0x140, 0x1F0};

bool firmware(int a) {
    for (int f : FIRMWARE)
        if (a == f) return true;
    return false;
}

enum : uint8_t { DATA, CODE, INSIDE };  // INSIDE: an operand byte of the instruction before

struct Image {
    const uint8_t* b;
    size_t n;
    std::vector<uint8_t> kind;
    std::map<int, bool> targets;  // address -> called (else branched or jumped to)

    bool fits(size_t at, int len) const { return at + len <= n && at + len <= CODE_LIMIT; }

    // The address an instruction passes control to, besides the next one; -1 for none.
    int target(size_t at, bool* call) const {
        const OpInfo& o = optable[b[at]];
        uint8_t w[3] = {b[at], 0, 0};
        for (int k = 1; k < o.length; k++) w[k] = b[at + k];
        const std::string m = o.mnemonic;
        *call = m == "call" || m == "callf" || m == "callr";
        switch (o.form) {
            case Form::R8:
            case Form::R16:
            case Form::A12:
            case Form::A16:
            case Form::ImmR8:
            case Form::D9R8:
            case Form::IndImmR8:
            case Form::IndR8:
            case Form::D9BitR8: {
                // The target is the last operand of the text: read it back from there.
                const std::string t = disassemble(static_cast<uint16_t>(at), w);
                const size_t dollar = t.rfind('$');
                return static_cast<int>(std::strtol(t.c_str() + dollar + 1, nullptr, 16));
            }
            default: return -1;
        }
    }

    // Whether control goes on to the next instruction after this one.
    static bool falls_through(uint8_t op) {
        const std::string m = optable[op].mnemonic;
        return !(m == "ret" || m == "reti" || m == "jmp" || m == "jmpf" || m == "br" || m == "brf");
    }

    void trace(int start) {
        std::vector<int> work{start};
        while (!work.empty()) {
            size_t at = static_cast<size_t>(work.back());
            work.pop_back();
            while (at < n && at < CODE_LIMIT && kind[at] == DATA) {
                const int len = optable[b[at]].length;
                if (!fits(at, len)) break;
                bool clash = false;
                for (int k = 1; k < len; k++) clash = clash || kind[at + k] != DATA;
                if (clash) break;
                kind[at] = CODE;
                for (int k = 1; k < len; k++) kind[at + k] = INSIDE;
                bool call;
                const int t = target(at, &call);
                if (t >= 0 && !firmware(t)) {
                    targets[t] = targets[t] || call;
                    work.push_back(t);
                }
                if (!falls_through(b[at])) break;
                at += static_cast<size_t>(len);
            }
        }
    }
};

std::string hex(int v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%0*x", digits, v);
    return buf;
}

std::string label(const Image& im, int a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s_%04x", im.targets.at(a) ? "sub" : "l", a);
    return buf;
}

bool is_label(const Image& im, int a) {
    return a >= 0 && static_cast<size_t>(a) < im.n && im.kind[static_cast<size_t>(a)] == CODE &&
           im.targets.count(a);
}

// The instruction's text with its target written as the label there, when there is one.
std::string instruction(const Image& im, size_t at) {
    const OpInfo& o = optable[im.b[at]];
    uint8_t w[3] = {im.b[at], 0, 0};
    for (int k = 1; k < o.length; k++) w[k] = im.b[at + k];
    std::string t = disassemble(static_cast<uint16_t>(at), w);
    bool call;
    const int tg = im.target(at, &call);
    if (is_label(im, tg)) t = t.substr(0, t.rfind('$')) + label(im, tg);
    return t;
}

// A string directive for n bytes: ".text N" when it is text padded with spaces, ".string N"
// when padded with zeros; "" when the bytes are not text.
std::string text_field(const uint8_t* p, size_t n) {
    size_t len = n;
    const bool zeros = n && p[n - 1] == 0;
    while (len > 0 && p[len - 1] == (zeros ? 0 : ' ')) len--;
    std::string s;
    for (size_t k = 0; k < len; k++) {
        const uint8_t c = p[k];
        if (c < 0x20 || c > 0x7E) return "";
        if (c == '"' || c == '\\') s += '\\';
        s += static_cast<char>(c);
    }
    return std::string(zeros ? ".string " : ".text ") + std::to_string(n) + " \"" + s + "\"";
}

// Bytes from..to as .byte lines (16 a line) or .fill for runs of one value.
void data(std::string& out, const uint8_t* b, size_t from, size_t to) {
    size_t at = from;
    while (at < to) {
        size_t run = 1;
        while (at + run < to && b[at + run] == b[at]) run++;
        if (run >= 8) {
            out += "        .fill " + std::to_string(run) + ", " + hex(b[at], 2) + "\n";
            at += run;
            continue;
        }
        std::string line = "        .byte ";
        size_t k = 0;
        for (; k < 16 && at + k < to; k++) {
            // A run long enough for .fill starts a line of its own.
            size_t r = 1;
            while (at + k + r < to && b[at + k + r] == b[at + k]) r++;
            if (r >= 8 && k > 0) break;
            line += (k ? ", " : "") + hex(b[at + k], 2);
        }
        out += line + "\n";
        at += k;
    }
}

// Is $200 on a game's header: two texts and a creator, room for the icon fields and the
// frames their count gives, and none of it reached as code?
bool has_header(const Image& im, int* frames) {
    if (im.n < ICON + ICON_FIELDS) return false;
    for (size_t k = HEADER; k < ICON + ICON_FIELDS; k++)
        if (im.kind[k] != DATA) return false;
    for (auto f : {std::make_pair(HEADER, size_t{16}), std::make_pair(HEADER + 16, size_t{32})})
        if (text_field(im.b + f.first, f.second).empty()) return false;
    const int count = im.b[ICON] | im.b[ICON + 1] << 8;
    if (count < 1 || count > 3) return false;
    const size_t end = ICON + ICON_FIELDS + FRAME_BYTES * static_cast<size_t>(count);
    if (end > im.n) return false;
    for (size_t k = ICON + ICON_FIELDS; k < end; k++)
        if (im.kind[k] != DATA) return false;
    *frames = count;
    return true;
}

uint16_t word_at(const uint8_t* b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Can `.include icon` write these bytes again? Its fixed fields must be zero, and each dot's
// colour must be the first entry of its value (the assembler finds dots by colour, and every
// transparent colour is $0000). Two or three frames are a GIF, which has no alpha: its table
// (a power of two long, up to the last colour other than $0000 or used by a dot; the
// assembler fills the rest with $0000) must be opaque colours and at most one $0000, its
// transparent entry.
bool icon_as_picture(const Image& im, int frames, IconPicture* icon) {
    const uint8_t* b = im.b;
    for (size_t k = ICON + 4; k < ICON + 32; k++)
        if (b[k]) return false;  // eyecatch type, CRC, data size, the reserved bytes
    std::vector<uint16_t> pal;
    for (size_t k = 0; k < 16; k++) pal.push_back(word_at(b, ICON + 32 + 2 * k));
    int used = 2;
    for (int k = 0; k < 16; k++) {
        const uint16_t c = pal[static_cast<size_t>(k)];
        if ((c >> 12) == 0 && c != 0) return false;
        if (c) used = std::max(used, k + 1);
    }
    icon->frames.assign(static_cast<size_t>(frames), {});
    for (int f = 0; f < frames; f++) {
        const size_t at = ICON + ICON_FIELDS + FRAME_BYTES * static_cast<size_t>(f);
        for (size_t k = 0; k < FRAME_BYTES; k++)
            for (int dot : {b[at + k] >> 4, b[at + k] & 15}) {
                for (int j = 0; j < dot; j++)
                    if (pal[static_cast<size_t>(j)] == pal[static_cast<size_t>(dot)]) return false;
                icon->frames[static_cast<size_t>(f)].push_back(static_cast<uint8_t>(dot));
                used = std::max(used, dot + 1);
            }
    }
    int table = 2;
    while (table < used) table *= 2;
    if (frames > 1) {
        int clear = 0;
        for (int k = 0; k < table; k++) {
            const uint16_t c = pal[static_cast<size_t>(k)];
            if ((c >> 12) != 0xF && (c != 0 || clear++)) return false;
        }
    }
    icon->palette = pal;
    icon->colours = frames > 1 ? table : 16;
    return true;
}

size_t header(std::string& out, const Image& im, int frames, const IconPicture* picture) {
    const uint8_t* b = im.b;
    out += "\n; The game's header: texts, then the icon.\n";
    out += "        " + text_field(b + HEADER, 16) + "     ; in the menu\n";
    out += "        " + text_field(b + HEADER + 16, 32) + "\n";
    const std::string creator = text_field(b + HEADER + 48, 16);
    if (creator.empty())
        data(out, b, HEADER + 48, HEADER + 64);
    else
        out += "        " + creator + "     ; creator\n";
    auto word = [&](size_t at) { return hex(word_at(b, at), 4); };
    if (picture) {
        out += "        .include icon \"" + picture->file +
               "\" speed=" + std::to_string(word_at(b, ICON + 2)) + "\n";
        return ICON + ICON_FIELDS + FRAME_BYTES * static_cast<size_t>(frames);
    }
    out += "        .word " + word(ICON) + "           ; icons\n";
    out += "        .word " + word(ICON + 2) + "           ; their speed\n";
    out += "        .word " + word(ICON + 4) + "           ; eyecatch type\n";
    out += "        .word " + word(ICON + 6) + "           ; CRC\n";
    out += "        .word " + word(ICON + 8) + ", " + word(ICON + 10) + "    ; data size\n";
    data(out, b, ICON + 12, ICON + 32);
    out += "; palette, ARGB4444\n";
    for (size_t k = 0; k < 16; k += 8) {
        out += "        .word ";
        for (size_t c = 0; c < 8; c++) out += (c ? ", " : "") + word(ICON + 32 + 2 * (k + c));
        out += "\n";
    }
    for (int f = 0; f < frames; f++) {
        out += "; icon frame " + std::to_string(f + 1) + ", 32x32 dots of 4 bits\n";
        const size_t at = ICON + ICON_FIELDS + FRAME_BYTES * static_cast<size_t>(f);
        for (size_t row = 0; row < 32; row++) {
            out += "        .byte ";
            for (size_t k = 0; k < 16; k++) out += (k ? "," : "") + hex(b[at + row * 16 + k], 2);
            out += "\n";
        }
    }
    return ICON + ICON_FIELDS + FRAME_BYTES * static_cast<size_t>(frames);
}

}  // namespace

std::string disassemble_image(const uint8_t* image, size_t size, const std::string& name,
                              const std::string& icon_stem, IconPicture* icon) {
    Image im{image, size, std::vector<uint8_t>(size, DATA), {}};
    // A vector or return point that holds a zero (NOP) is taken for unused: zeros run on as
    // NOPs into whatever follows.
    for (int e : ENTRIES)
        if (static_cast<size_t>(e) < size && (e == 0 || image[e] != 0)) im.trace(e);
    std::string out = "; " + name + ", disassembled by vmu-disasm: vmu-asm";
    if (size < MIN_IMAGE) out += " --pad none";
    out += " builds it again byte for byte.\n";
    int frames = 0;
    const bool game = has_header(im, &frames);
    if (icon) *icon = IconPicture{};
    const bool picture = game && icon && !icon_stem.empty() && icon_as_picture(im, frames, icon);
    if (picture)
        icon->file = icon_stem + (frames == 1 ? ".png" : ".gif");
    else if (icon)
        *icon = IconPicture{};
    // Every byte has its line, in order: no .org is needed.
    size_t at = 0;
    while (at < size) {
        if (game && at == HEADER) {
            at = header(out, im, frames, picture ? icon : nullptr);
            out += "\n";
            continue;
        }
        if (im.kind[at] == CODE) {
            if (im.targets.count(static_cast<int>(at)))
                out += label(im, static_cast<int>(at)) + ":\n";
            out += "        " + instruction(im, at) + "\n";
            at += static_cast<size_t>(optable[image[at]].length);
            continue;
        }
        size_t end = at;
        while (end < size && im.kind[end] == DATA && !(game && end == HEADER)) end++;
        data(out, image, at, end);
        at = end;
    }
    return out;
}
