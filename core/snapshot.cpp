// Whole-machine snapshots: the one field list both directions walk, and the checks of what a
// run can leave.
#include "snapshot.h"

#include <initializer_list>

namespace {

void set_profile(const Machine&, int32_t) {}
void set_profile(Machine& m, int32_t p) {
    m.profile = static_cast<Profile>(p);
}

// The machine in file order. M is Machine (reading) or const Machine (writing); sel is the
// program memory in use, 0 flash, 1 bios. The limits are what a run can leave.
template <typename M, typename V>
void machine_fields(M& m, uint8_t& sel, V& v) {
    v.bytes(m.ram, sizeof m.ram);
    v.bytes(m.sfr, sizeof m.sfr);
    v.bytes(m.xram, sizeof m.xram);
    v.bytes(m.wram, sizeof m.wram);
    v.bytes(m.flash, sizeof m.flash);
    v.bytes(m.bios, sizeof m.bios);
    v.bytes(m.parity, sizeof m.parity);
    v.u8(sel, 1, "program memory");
    v.i32(m.pc, 0, 0xFFFF, "pc");
    v.i32(m.intreq, 0, 0x3FF, "intreq");
    // An interrupt is taken only at 0, so 1 is the most; stray RETIs stop at the floor.
    v.i32(m.imask, IMASK_FLOOR, 1, "interrupt nesting");
    for (auto* c : {&m.t0l, &m.t0h, &m.t1l, &m.t1h}) v.i32(*c, 0, 255, "timer counter");
    v.i32(m.t0base, 0, 255, "timer 0 prescaler");
    v.i32(m.t0scale, 1, 256, "timer 0 prescaler");
    v.i32(m.spd, 1, RC_HZ_MAX / 600 + 1, "spd");
    v.i32(m.lcdon, 0, 1, "flag");
    v.i32(m.lcd_updated, 0, 1, "flag");
    v.i32(m.hasbios, 0, 1, "flag");
    v.i32(m.gamesize, 0, FLASH_SIZE, "gamesize");
    v.i32(m.cyclesum, 0, RC_HZ_MAX / 600 + 8, "cycle sum");
    v.i32(m.tickcount, 0, 49, "tick counter");
    // The profile as its number; read through a plain int so the enum stays the machine's.
    int32_t profile = static_cast<int32_t>(m.profile);
    v.i32(profile, 0, 1, "profile");
    set_profile(m, profile);
    v.i32(m.rc_hz, 0, RC_HZ_MAX, "RC oscillator");
    v.i32(m.sleeping, 0, 1, "flag");
    v.i32(m.sleep_keys, 0, 0xFF, "sleep keys");
    v.i32(m.tick_rest, 0, 1199, "tick fraction");
    v.i32(m.bt_count, 0, 16383, "base timer");
    v.i32(m.bt_frac, 0, RC_HZ_MAX, "base timer");
}

// What the field limits cannot say alone.
const char* cross_check(const Machine& m, uint8_t sel) {
    if (m.t0base >= m.t0scale) return "timer 0 prescaler";
    // The hardware profile's tick is as long as its clock makes it.
    if (m.profile == Profile::Default && m.spd != 164 && m.spd != 328 && m.spd != 3000 &&
        m.spd != 6000)
        return "spd";
    if (sel && !m.hasbios) return "program memory";
    // The parity table is built at reset; ACC writes read it.
    for (int i = 0; i < 256; i++)
        if (m.parity[i] != __builtin_parity(static_cast<unsigned>(i))) return "parity";
    return nullptr;
}

}  // namespace

bool save_snapshot(uint8_t* out, size_t room) {
    if (room < SNAPSHOT_SIZE) return false;
    SnapshotWriter w{out};
    w.bytes(SNAPSHOT_MAGIC, sizeof SNAPSHOT_MAGIC);
    w.u32(SNAPSHOT_VERSION);
    uint8_t sel = vm.rom == vm.bios ? 1 : 0;
    machine_fields(static_cast<const Machine&>(vm), sel, w);
    return true;
}

SnapshotCheck read_snapshot(const uint8_t* in, size_t n, Machine* m) {
    if (n < sizeof SNAPSHOT_MAGIC || std::memcmp(in, SNAPSHOT_MAGIC, sizeof SNAPSHOT_MAGIC) != 0)
        return {SnapshotFault::NOT_A_SNAPSHOT, 0, nullptr};
    if (n < sizeof SNAPSHOT_MAGIC + 4) return {SnapshotFault::TRUNCATED, 0, nullptr};
    SnapshotReader r{in + sizeof SNAPSHOT_MAGIC};
    uint32_t version;
    r.u32(version);
    if (version != SNAPSHOT_VERSION) return {SnapshotFault::VERSION, version, nullptr};
    if (n < SNAPSHOT_SIZE) return {SnapshotFault::TRUNCATED, version, nullptr};
    uint8_t sel;
    machine_fields(*m, sel, r);
    const char* bad = r.bad ? r.bad : cross_check(*m, sel);
    if (bad) return {SnapshotFault::DAMAGED, version, bad};
    m->rom = sel ? vm.bios : vm.flash;
    return {SnapshotFault::NONE, version, nullptr};
}

void restore_snapshot(const Machine& m) {
    const bool bios = m.rom == vm.bios;
    const Session session = vm.session;
    vm = m;
    vm.session = session;
    vm.rom = bios ? vm.bios : vm.flash;
    vm.salir = 0;
    machine_settle();
}
