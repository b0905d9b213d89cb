// A libretro state: the machine's snapshot and, after it, what the core's host keeps. Both
// written and read with the core's snapshot fields, so a state is the same on every machine.
#include <cstring>
#include <type_traits>

#include "retro_host.h"
#include "snapshot.h"

namespace retro {

namespace {

template <typename H, typename V>
void host_fields(H& h, V& v) {
    v.u64(h.ticks);
    tone_fields(h.tone, h.wave, v);
    v.u8(h.held);
    v.bytes(h.dots, sizeof h.dots);
    duty_fields(h.duty, v);
    band_fields(h.band, v);
    v.u8(h.tick_carry, TICKS_PER_S - 1, "tick carry");
    v.u8(h.sample_carry, TICKS_PER_S - 1, "sample carry");
    v.i32(h.queued, 0, FIFO_SAMPLES, "sound queue");
    for (auto& s : h.queue) {
        // Two bytes a sample, low first.
        if constexpr (std::is_same_v<V, SnapshotReader>) {
            uint8_t lo, hi;
            v.u8(lo);
            v.u8(hi);
            s = static_cast<int16_t>(hi < 0x80 ? hi << 8 | lo : (hi << 8 | lo) - 0x10000);
        } else {
            const uint16_t u = static_cast<uint16_t>(s);
            v.u8(static_cast<uint8_t>(u));
            v.u8(static_cast<uint8_t>(u >> 8));
        }
    }
}

// The panel's shades (not in the machine's snapshot), so that run-ahead and rewind show the
// same greys; the display walk's positions follow from STAD and are made again.
template <typename S, typename V>
void shade_fields(S& s, V& v) {
    v.u64(reinterpret_cast<std::conditional_t<std::is_const_v<S>, const uint64_t&, uint64_t&>>(
        s.clock));
    v.u64(reinterpret_cast<std::conditional_t<std::is_const_v<S>, const uint64_t&, uint64_t&>>(
        s.frame_start));
    for (int y = 0; y < LCD_H; y++) {
        v.u64(s.on[y]);
        v.u64(s.touched[y]);
        v.u64(s.moving[y]);
        for (int x = 0; x < LCD_W; x++) {
            v.i32(s.lit_from[y][x]);
            v.i32(s.lit_for[y][x]);
            if constexpr (std::is_same_v<V, SnapshotReader>) {
                int32_t l = 0;
                v.i32(l, 0, 65535, "LCD shade");
                s.level[y][x] = static_cast<uint16_t>(l);
            } else {
                v.i32(s.level[y][x]);
            }
        }
    }
    v.bytes(s.shade, sizeof s.shade);
}

constexpr size_t SHADE_SIZE = 8 + 8 + LCD_H * (3 * 8 + LCD_W * 12) + LCD_H * LCD_W;

constexpr size_t HOST_SIZE = 8 + 4 + 4 + 1 + 1 + sizeof(HostState::dots) + 8 +
                             8 * (BandStep::RING + 1) + 4 + 1 + 1 + 1 + 4 + 2 * FIFO_SAMPLES;

// What the field limits cannot say alone.
const char* check(const HostState& h) {
    if (!h.wave.valid()) return "tone phase";
    for (const auto& row : h.dots)
        for (uint8_t d : row)
            if (d > 1) return "LCD";
    return nullptr;
}

// The shades' times as the model makes them, so that none of its sums can overflow: the frame
// so far no longer than the longest frame and a tick, each dot's times within it, a lit dot's
// earlier time before it came on, no times on a dot unchanged in the frame (the frame's end
// clears only the changed dots' times); only the 48 dots of a row.
const char* check(const LcdShade& s, const Machine& m) {
    constexpr int64_t FAR = int64_t{1} << 62, LONGEST = (int64_t{1} << 30) + (int64_t{1} << 24);
    if (s.clock < -FAR || s.clock > FAR || s.frame_start < -FAR || s.frame_start > FAR)
        return "LCD shade clock";
    const int64_t frame = s.clock + m.cyclesum - s.frame_start;
    if (frame < 0 || frame > LONGEST) return "LCD shade frame";
    constexpr uint64_t ROW = (uint64_t{1} << LCD_W) - 1;
    for (int y = 0; y < LCD_H; y++) {
        if ((s.on[y] | s.touched[y] | s.moving[y]) & ~ROW) return "LCD shade dots";
        for (int x = 0; x < LCD_W; x++) {
            const int32_t from = s.lit_from[y][x], lit = s.lit_for[y][x];
            const bool on = (s.on[y] >> (LCD_W - 1 - x)) & 1;
            const bool changed = (s.touched[y] >> (LCD_W - 1 - x)) & 1;
            if (from < 0 || from > frame || lit < 0 || lit > (on ? from : frame) ||
                (!changed && (from != 0 || lit != 0)))
                return "LCD shade times";
        }
    }
    return nullptr;
}

// Checked here before they replace the machine and the host.
Machine staging;
HostState host_staging;
LcdShade shade_staging;

}  // namespace

size_t state_size() {
    return SNAPSHOT_SIZE + HOST_SIZE + SHADE_SIZE;
}

bool save_state(uint8_t* out, size_t room) {
    if (room < state_size() || !save_snapshot(out, room)) return false;
    // A state keeps the dots as the core last drew them.
    LcdFrame f;
    lcd_take(f, false);
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) hs.dots[y][x] = f.shade[y][x] ? 1 : 0;
    SnapshotWriter w{out + SNAPSHOT_SIZE};
    host_fields(static_cast<const HostState&>(hs), w);
    shade_fields(static_cast<const LcdShade&>(vm.shades), w);
    return true;
}

const char* load_state(const uint8_t* in, size_t n) {
    const SnapshotCheck c = read_snapshot(in, n, &staging);
    switch (c.fault) {
        case SnapshotFault::NONE: break;
        case SnapshotFault::NOT_A_SNAPSHOT: return "not a state of this core";
        case SnapshotFault::VERSION: return "a state of another version of this core";
        case SnapshotFault::TRUNCATED: return "truncated state";
        case SnapshotFault::DAMAGED: return c.field;
    }
    if (n < state_size()) return "truncated state";
    SnapshotReader r{in + SNAPSHOT_SIZE};
    host_fields(host_staging, r);
    shade_fields(shade_staging, r);
    const char* bad = r.bad ? r.bad : check(host_staging);
    if (!bad) bad = check(shade_staging, staging);
    if (bad) return bad;
    restore_snapshot(staging);  // the shades start afresh, walk and all
    hs = host_staging;
    std::memcpy(shade_staging.walk_pos, vm.shades.walk_pos, sizeof shade_staging.walk_pos);
    vm.shades = shade_staging;
    set_duty_from_machine();
    fr.dirty = true;
    return nullptr;
}

}  // namespace retro
