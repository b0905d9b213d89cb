// Machine snapshots: a saved machine loaded back runs on exactly as the original; the layout is
// little-endian byte by byte; every field out of what a run can leave is refused, and nothing
// of a refused snapshot reaches the machine.
#include <functional>

#include "test_run_support.h"

using namespace runtest;

namespace {

// Offsets in the layout: the twenty-three 32-bit fields close it, after the program memory byte
// and the parity table.
constexpr size_t INTS_AT = SNAPSHOT_SIZE - 23 * 4;
constexpr size_t SEL_AT = INTS_AT - 1;
constexpr size_t PARITY_AT = SEL_AT - 256;
// The enumerators are in layout order: put32 and int_at turn one into the offset INTS_AT + 4 *
// field, so PC is number 0 and BT_FRAC, number 22, fills the snapshot's last four bytes. Adding a
// field here means changing the 23 in INTS_AT as well.
enum Int {
    PC,
    INTREQ,
    IMASK,
    T0L,
    T0H,
    T1L,
    T1H,
    T0BASE,
    T0SCALE,
    SPD,
    LCDON,
    LCD_UPDATED,
    HASBIOS,
    GAMESIZE,
    CYCLESUM,
    TICKCOUNT,
    PROFILE,
    RC_HZ,
    SLEEPING,
    SLEEP_KEYS,
    TICK_REST,
    BT_COUNT,
    BT_FRAC
};

// Puts the low byte first whatever the byte order of the machine running the test: 0x10000 becomes
// 00 00 01 00. Shifting the unsigned value keeps negatives well defined, so -1 becomes four 0xFF
// bytes. The buffer must still have its full size.
void put32(std::vector<uint8_t>& b, Int field, int32_t v) {
    for (int i = 0; i < 4; i++)
        b[INTS_AT + 4 * field + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

TEST(Snapshot, LoadedBackRunsOnIdentically) {
    for (Profile profile : {Profile::Default, Profile::Hardware}) {
        SCOPED_TRACE(profile == Profile::Hardware ? "hardware" : "default");
        start_busy(profile);
        timeval deadline;
        hooks.clock_now(&deadline);
        run_ticks(37, &deadline);
        const std::vector<uint8_t> saved = snapshot_bytes();
        // Clearing the calls also sets polls back to 0. The same is done after the load, so the
        // key callback counts from the same point in both 60-tick runs.
        host.clear_calls();
        run_ticks(60, &deadline);
        const Record straight = Record::take();

        // A machine on a fresh host, zeroed, then the snapshot.
        start_busy(profile);
        // This wipes the program start_busy has just loaded and the vm.rom pointer too, so the run
        // below can work only from what the snapshot brings back.
        std::memset(static_cast<void*>(&vm), 0, sizeof vm);
        // The memset leaves salir at 0, so a 1 is planted to show that the load itself clears it.
        vm.salir = 1;
        const SnapshotCheck c = load_snapshot(saved.data(), saved.size());
        ASSERT_EQ(c.fault, SnapshotFault::NONE) << c.field;
        EXPECT_EQ(vm.salir, 0);
        EXPECT_TRUE(snapshot_bytes() == saved);
        host.clear_calls();
        // start_busy made a new host with its clock back at the start. The deadline left by the
        // first run belongs to the old clock and would change the waits, which the records
        // compare.
        hooks.clock_now(&deadline);
        run_ticks(60, &deadline);
        expect_same(straight, Record::take());
    }
}

// The values have a different number in each byte that matters, so a swapped order shows: 0x1234
// must come out as 34 12 00 00, and 0x10203 as 03 02 01 00.
TEST(Snapshot, LayoutIsLittleEndianByteByByte) {
    start_busy();
    vm.pc = 0x1234;
    vm.imask = -1;
    vm.gamesize = 0x10203;
    vm.profile = Profile::Hardware;
    std::vector<uint8_t> b(SNAPSHOT_SIZE + 1, 0xEE);
    EXPECT_FALSE(save_snapshot(b.data(), SNAPSHOT_SIZE - 1));
    EXPECT_EQ(b[0], 0xEE);  // nothing written without room
    ASSERT_TRUE(save_snapshot(b.data(), b.size()));
    EXPECT_EQ(b[SNAPSHOT_SIZE], 0xEE);  // and nothing past it
    const std::vector<uint8_t> head(b.begin(), b.begin() + 12);
    // Eight bytes of magic and a four-byte version, 4, make up the 12 bytes that RAM follows.
    EXPECT_EQ(head, (std::vector<uint8_t>{'V', 'M', 'U', 'S', 'T', 'A', 'T', 'E', 4, 0, 0, 0}));
    EXPECT_EQ(b[12 + 0x10], vm.ram[0x10]);  // RAM first
    auto int_at = [&](Int f) {
        return std::vector<uint8_t>(b.begin() + INTS_AT + 4 * f, b.begin() + INTS_AT + 4 * f + 4);
    };
    EXPECT_EQ(int_at(PC), (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
    EXPECT_EQ(int_at(IMASK), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(int_at(GAMESIZE), (std::vector<uint8_t>{0x03, 0x02, 0x01, 0}));
    EXPECT_EQ(int_at(PROFILE), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(b[SEL_AT], 0);
}

TEST(Snapshot, EveryFieldOutOfRangeIsRefusedAndVmKept) {
    start_busy();
    run_ticks(3, nullptr);
    const std::vector<uint8_t> good = snapshot_bytes();

    // spoil changes a copy of a good snapshot. field is the name the check must report, or null
    // where the fault concerns the snapshot as a whole; EXPECT_STREQ matches null only with null.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        SnapshotFault fault;
        const char* field;
    };
    using B = std::vector<uint8_t>;
    const SnapshotFault D = SnapshotFault::DAMAGED;
    // Some cases depend on more than the byte they change. Ten bytes hold the magic but cut the
    // version short, so that is TRUNCATED and not NOT_A_SNAPSHOT. Selector 1 is refused because
    // the good snapshot has no BIOS to select.
    const Case cases[] = {
        {"magic", [](B& b) { b[3] = 'x'; }, SnapshotFault::NOT_A_SNAPSHOT, nullptr},
        {"empty", [](B& b) { b.clear(); }, SnapshotFault::NOT_A_SNAPSHOT, nullptr},
        {"no version", [](B& b) { b.resize(10); }, SnapshotFault::TRUNCATED, nullptr},
        {"version", [](B& b) { b[8] = 1; }, SnapshotFault::VERSION, nullptr},
        {"short", [](B& b) { b.pop_back(); }, SnapshotFault::TRUNCATED, nullptr},
        {"selector", [](B& b) { b[SEL_AT] = 2; }, D, "program memory"},
        {"bios without one", [](B& b) { b[SEL_AT] = 1; }, D, "program memory"},
        {"parity", [](B& b) { b[PARITY_AT + 7] ^= 1; }, D, "parity"},
        {"pc", [](B& b) { put32(b, PC, 0x10000); }, D, "pc"},
        {"intreq", [](B& b) { put32(b, INTREQ, 0x400); }, D, "intreq"},
        {"imask", [](B& b) { put32(b, IMASK, 2); }, D, "interrupt nesting"},
        {"imask low", [](B& b) { put32(b, IMASK, -0x40000001); }, D, "interrupt nesting"},
        {"t1h", [](B& b) { put32(b, T1H, 256); }, D, "timer counter"},
        {"t0l", [](B& b) { put32(b, T0L, -1); }, D, "timer counter"},
        {"t0base", [](B& b) { put32(b, T0BASE, 16); }, D, "timer 0 prescaler"},
        {"t0scale", [](B& b) { put32(b, T0SCALE, 0); }, D, "timer 0 prescaler"},
        {"spd", [](B& b) { put32(b, SPD, 165); }, D, "spd"},
        {"lcdon", [](B& b) { put32(b, LCDON, 2); }, D, "flag"},
        {"lcd_updated", [](B& b) { put32(b, LCD_UPDATED, -1); }, D, "flag"},
        {"hasbios", [](B& b) { put32(b, HASBIOS, 2); }, D, "flag"},
        {"gamesize", [](B& b) { put32(b, GAMESIZE, FLASH_SIZE + 1); }, D, "gamesize"},
        {"cyclesum", [](B& b) { put32(b, CYCLESUM, 0x10000); }, D, "cycle sum"},
        {"tickcount", [](B& b) { put32(b, TICKCOUNT, 50); }, D, "tick counter"},
        {"profile", [](B& b) { put32(b, PROFILE, 2); }, D, "profile"},
        {"rc_hz", [](B& b) { put32(b, RC_HZ, -1); }, D, "RC oscillator"},
        {"sleeping", [](B& b) { put32(b, SLEEPING, 2); }, D, "flag"},
        {"rc_hz high", [](B& b) { put32(b, RC_HZ, RC_HZ_MAX + 1); }, D, "RC oscillator"},
        {"sleep_keys", [](B& b) { put32(b, SLEEP_KEYS, 0x100); }, D, "sleep keys"},
        {"tick_rest", [](B& b) { put32(b, TICK_REST, 1200); }, D, "tick fraction"},
        {"bt_count", [](B& b) { put32(b, BT_COUNT, 16384); }, D, "base timer"},
        {"bt_frac", [](B& b) { put32(b, BT_FRAC, -1); }, D, "base timer"},
        // A tick of any length is the hardware profile's; the default keeps its four.
        {"spd of the hardware profile",
         [](B& b) {
             // The profile is switched too because spd is judged by the profile's rule; even the
             // looser hardware rule refuses a tick of 0.
             put32(b, PROFILE, 1);
             put32(b, SPD, 0);
         },
         D, "spd"},
    };
    // The machine is started again so that it differs from good, which was taken three ticks into
    // a run. If part of a refused snapshot reached vm, it would show against before.
    start_busy();
    const std::vector<uint8_t> before = snapshot_bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b = good;
        c.spoil(b);
        const SnapshotCheck r = load_snapshot(b.data(), b.size());
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_STREQ(r.field, c.field);
        if (c.fault == SnapshotFault::VERSION) {
            EXPECT_EQ(r.version, 1u);
        }
        EXPECT_TRUE(snapshot_bytes() == before);
    }
    // Bytes after the snapshot are the host's: they do not matter here.
    B longer = good;
    longer.push_back(0x55);
    // This also proves that good loads when left alone, so the refusals above come from what each
    // case spoiled.
    EXPECT_EQ(load_snapshot(longer.data(), longer.size()).fault, SnapshotFault::NONE);
    EXPECT_TRUE(snapshot_bytes() == good);
}

}  // namespace
