// Saved states: the whole machine and the runner's host, in a fixed little-endian layout
// written byte by byte (see docs/state-format.md). A state is read whole and checked before
// anything of it reaches the machine.
#include <cstring>
#include <vector>

#include "cpu.h"
#include "runner.h"

namespace headless {

namespace {

constexpr char MAGIC[8] = {'V', 'M', 'U', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t VERSION = 1;

struct Out {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) u8(v >> (8 * i));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; i++) u8(static_cast<uint32_t>(v >> (8 * i)));
    }
    void bytes(const void* p, size_t n) {
        const uint8_t* s = static_cast<const uint8_t*>(p);
        b.insert(b.end(), s, s + n);
    }
};

struct In {
    const uint8_t* p;
    uint32_t u8() { return *p++; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= u8() << (8 * i);
        return v;
    }
    int32_t i32() {
        const uint32_t u = u32();  // two's complement without relying on the cast
        return u < 0x80000000u ? static_cast<int32_t>(u) : -static_cast<int32_t>(~u) - 1;
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(u8()) << (8 * i);
        return v;
    }
    void bytes(void* d, size_t n) {
        std::memcpy(d, p, n);
        p += n;
    }
};

// Machine, then host: the one order both directions follow.
void put(Out& o, const Machine& m, const HostState& h) {
    o.bytes(m.ram, sizeof m.ram);
    o.bytes(m.sfr, sizeof m.sfr);
    o.bytes(m.xram, sizeof m.xram);
    o.bytes(m.wram, sizeof m.wram);
    o.bytes(m.flash, sizeof m.flash);
    o.bytes(m.bios, sizeof m.bios);
    o.bytes(m.parity, sizeof m.parity);
    o.u8(m.rom == m.bios ? 1 : 0);
    for (int32_t v :
         {m.pc, m.intreq, m.imask, m.t0l, m.t0h, m.t1l, m.t1h, m.t0base, m.t0scale, m.spd, m.lcdon,
          m.lcd_updated, m.hasbios, m.gamesize, m.cyclesum, m.tickcount})
        o.i32(v);
    o.u64(h.ticks);
    o.u64(h.cycles_base);
    o.u64(h.insns);
    o.u64(h.wav_pos);
    o.u32(h.frames);
    o.i32(h.tone);
    o.i32(h.wave.f);
    o.u8(h.wave.v);
    o.u8(h.held);
    o.bytes(h.lcd, sizeof h.lcd);
}

size_t state_size() {
    static Machine m;
    static HostState h;
    Out o;
    put(o, m, h);
    return sizeof MAGIC + 4 + o.b.size();
}

bool in_range(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

// What a run of this program can leave; anything else is damage.
const char* check(const Machine& m, int rom_sel, const HostState& h) {
    if (rom_sel > 1) return "program memory";
    if (!in_range(m.pc, 0, 0xFFFF)) return "pc";
    if (!in_range(m.intreq, 0, 0x3FF)) return "intreq";
    // An interrupt is taken only at 0, so 1 is the most; stray RETIs go below 0, never this far.
    if (!in_range(m.imask, -0x40000000, 1)) return "interrupt nesting";
    for (int32_t c : {m.t0l, m.t0h, m.t1l, m.t1h})
        if (!in_range(c, 0, 255)) return "timer counter";
    if (!in_range(m.t0scale, 1, 256) || !in_range(m.t0base, 0, m.t0scale - 1))
        return "timer 0 prescaler";
    if (m.spd != 164 && m.spd != 328 && m.spd != 3000 && m.spd != 6000) return "spd";
    if (!in_range(m.lcdon, 0, 1) || !in_range(m.lcd_updated, 0, 1) || !in_range(m.hasbios, 0, 1))
        return "flag";
    if (!in_range(m.gamesize, 0, FLASH_SIZE)) return "gamesize";
    if (!in_range(m.cyclesum, 0, 0xFFFF)) return "cycle sum";
    if (!in_range(m.tickcount, 0, 49)) return "tick counter";
    if (h.ticks > MAX_TICKS) return "tick count";
    // The stream is written up to the state's own time when it is saved. One left behind would
    // be filled up at the first tone change: billions of samples for a large tick count.
    if (h.wav_pos % 2 != 0 || h.wav_pos < tone_position_at(h.ticks, m.spd, m.cyclesum))
        return "tone stream position";
    if (h.tone > 0x10000) return "tone";
    if (!in_range(h.wave.f, 0, 0x7FFF) || (h.wave.v != 0x7F && h.wave.v != 0x80))
        return "tone phase";
    for (const auto& row : h.lcd)
        for (uint8_t d : row)
            if (d > 1) return "LCD";
    return nullptr;
}

}  // namespace

bool save_state(const std::string& path) {
    Out o;
    o.bytes(MAGIC, sizeof MAGIC);
    o.u32(VERSION);
    put(o, vm, run.h);
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = std::fwrite(o.b.data(), 1, o.b.size(), fp) == o.b.size();
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) std::fprintf(stderr, "%s: can't write state\n", path.c_str());
    return ok;
}

bool load_state(const std::string& path) {
    const char* p = path.c_str();
    std::FILE* fp = std::fopen(p, "rb");
    if (!fp) {
        std::perror(p);
        return false;
    }
    const size_t want = state_size();
    std::vector<uint8_t> data(want + 1);  // one more shows a file that is too long
    const size_t got = std::fread(data.data(), 1, data.size(), fp);
    const bool read_error = std::ferror(fp) != 0;
    std::fclose(fp);
    if (read_error) {
        std::fprintf(stderr, "%s: can't read state\n", p);
        return false;
    }
    if (got < sizeof MAGIC || std::memcmp(data.data(), MAGIC, sizeof MAGIC) != 0) {
        std::fprintf(stderr, "%s: not a vmu-headless state file\n", p);
        return false;
    }
    if (got < sizeof MAGIC + 4) {
        std::fprintf(stderr, "%s: truncated state file\n", p);
        return false;
    }
    In in{data.data() + sizeof MAGIC};
    const uint32_t version = in.u32();
    if (version != VERSION) {
        std::fprintf(stderr, "%s: state version %u, this program reads version %u\n", p,
                     static_cast<unsigned>(version), static_cast<unsigned>(VERSION));
        return false;
    }
    if (got != want) {
        std::fprintf(stderr, "%s: %s state file (%zu bytes, expected %zu)\n", p,
                     got < want ? "truncated" : "overlong", got, want);
        return false;
    }

    static Machine m;  // checked here before it replaces vm; every field is read below
    HostState h;
    in.bytes(m.ram, sizeof m.ram);
    in.bytes(m.sfr, sizeof m.sfr);
    in.bytes(m.xram, sizeof m.xram);
    in.bytes(m.wram, sizeof m.wram);
    in.bytes(m.flash, sizeof m.flash);
    in.bytes(m.bios, sizeof m.bios);
    in.bytes(m.parity, sizeof m.parity);
    const int rom_sel = static_cast<int>(in.u8());
    for (int32_t* v :
         {&m.pc, &m.intreq, &m.imask, &m.t0l, &m.t0h, &m.t1l, &m.t1h, &m.t0base, &m.t0scale, &m.spd,
          &m.lcdon, &m.lcd_updated, &m.hasbios, &m.gamesize, &m.cyclesum, &m.tickcount})
        *v = in.i32();
    h.ticks = in.u64();
    h.cycles_base = in.u64();
    h.insns = in.u64();
    h.wav_pos = in.u64();
    h.frames = in.u32();
    h.tone = in.i32();
    h.wave.f = in.i32();
    h.wave.v = static_cast<uint8_t>(in.u8());
    h.held = static_cast<uint8_t>(in.u8());
    in.bytes(h.lcd, sizeof h.lcd);

    if (const char* bad = check(m, rom_sel, h)) {
        std::fprintf(stderr, "%s: damaged state file (%s out of range)\n", p, bad);
        return false;
    }
    vm = m;
    vm.rom = rom_sel ? vm.bios : vm.flash;
    vm.salir = 0;
    run.h = h;
    return true;
}

}  // namespace headless
