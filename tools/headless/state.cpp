// Saved states: the core's machine snapshot, then the runner's host fields in the same
// little-endian layout (see docs/state-format.md). A state is read whole and checked before
// anything of it reaches the machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "readfile.h"
#include "runner.h"
#include "snapshot.h"

namespace headless {

namespace {

// The host after the machine: the one list both directions follow. H is HostState or const
// HostState. Cross-field limits are in check() below.
template <typename H, typename V>
void host_fields(H& h, V& v) {
    v.u64(h.ticks, MAX_TICKS, "tick count");
    v.u64(h.cycles_base);
    v.u64(h.insns);
    v.u64(h.wav_pos);
    v.u32(h.frames);
    tone_fields(h.tone, h.wave, v);
    v.u8(h.held);
    v.bytes(h.lcd, sizeof h.lcd);
    duty_fields(h.duty, v);
}

constexpr size_t HOST_SIZE = 8 * 4 + 4 * 3 + 2 + LCD_W * LCD_H + 8;
constexpr size_t STATE_SIZE = SNAPSHOT_SIZE + HOST_SIZE;

// What the field limits cannot say alone.
const char* check(const Machine& m, const HostState& h) {
    // The stream is written up to the state's own time when it is saved. One left behind would
    // be filled up at the first tone change: billions of samples for a large tick count.
    if (h.wav_pos % 2 != 0 || h.wav_pos < tone_position_at(h.ticks, m.spd, m.cyclesum))
        return "tone stream position";
    if (!h.wave.valid()) return "tone phase";
    for (const auto& row : h.lcd)
        for (uint8_t d : row)
            if (d > 1) return "LCD";
    return nullptr;
}

}  // namespace

std::vector<uint8_t> state_bytes() {
    LcdFrame f;
    lcd_take(f, false);
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) run.h.lcd[y][x] = f.shade[y][x] ? 1 : 0;
    std::vector<uint8_t> b(STATE_SIZE);
    save_snapshot(b.data(), SNAPSHOT_SIZE);
    SnapshotWriter w{b.data() + SNAPSHOT_SIZE};
    host_fields(static_cast<const HostState&>(run.h), w);
    return b;
}

bool save_state(const std::string& path) {
    const std::vector<uint8_t> b = state_bytes();
    return write_output(path, b.data(), b.size());
}

bool load_state(const std::string& path) {
    std::vector<uint8_t> data;
    std::string why;
    if (!read_file(path, FileKind::State, &data, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }
    return take_state(data.data(), std::min(data.size(), STATE_SIZE + 1), data.size(),
                      path.c_str());
}

bool take_state(const uint8_t* data, size_t got, uint64_t file_size, const char* p) {
    static Machine m;  // checked here before it replaces vm
    const SnapshotCheck c = read_snapshot(data, got, &m);
    switch (c.fault) {
        case SnapshotFault::NOT_A_SNAPSHOT:
            std::fprintf(stderr, "%s: not a vmu-headless state file\n", p);
            return false;
        case SnapshotFault::VERSION:
            std::fprintf(stderr, "%s: state version %u, this program reads version %u\n", p,
                         static_cast<unsigned>(c.version), static_cast<unsigned>(SNAPSHOT_VERSION));
            return false;
        case SnapshotFault::TRUNCATED:
            if (got < sizeof SNAPSHOT_MAGIC + 4) {
                std::fprintf(stderr, "%s: truncated state file\n", p);
                return false;
            }
            break;  // the size check below says by how much
        default: break;
    }
    if (got != STATE_SIZE) {
        // An overlong file is reported by its whole size, not by what was read of it.
        const uint64_t size = got > STATE_SIZE ? std::max<uint64_t>(file_size, got) : got;
        std::fprintf(stderr, "%s: %s state file (%" PRIu64 " bytes, expected %zu)\n", p,
                     got < STATE_SIZE ? "truncated" : "overlong", size, STATE_SIZE);
        return false;
    }
    HostState h;
    SnapshotReader r{data + SNAPSHOT_SIZE};
    host_fields(h, r);
    const char* bad = c.fault == SnapshotFault::DAMAGED ? c.field : r.bad ? r.bad : check(m, h);
    if (bad) {
        std::fprintf(stderr, "%s: damaged state file (%s out of range)\n", p, bad);
        return false;
    }
    restore_snapshot(m);
    run.h = h;
    // The duty wave's shape and clock are the machine's registers'; only its phase is stored.
    if (hardware_profile()) run.h.duty.resume(hw_tone(), cycle_clock(sfrget(reg::OCR)));
    return true;
}

}  // namespace headless
