// Power-on state and the system variables.
#include <gtest/gtest.h>

#include "fakehost.h"

namespace {

// A copy by value of RAM bytes 0x00-0x1F, so later changes to vm.ram do not alter what a case
// checks.
struct Sysvars {
    uint8_t b[0x20];
};

Sysvars reset_at(int year, int mon, int mday, int hour, int min, int sec) {
    fake_reset_all();
    host.set_local(year, mon, mday, hour, min, sec);
    resetcpu();
    Sysvars s;
    std::copy(vm.ram, vm.ram + 0x20, s.b);
    return s;
}

// The date is stored twice: as BCD without seconds, then in binary with them. The binary year is
// high byte first: 2025 is 0x07E9, giving 0x07, 0xE9. The 2016 case has second 60, a leap second,
// which must arrive as 60 and not be clamped or carried.
TEST(Reset, SystemVariablesFromLocalTime) {
    struct Case {
        int year, mon, mday, hour, min, sec;
        uint8_t bcd[6];  // 0x10-0x15
        uint8_t bin[7];  // 0x17-0x1D
    } cases[] = {
        {2025, 3, 7, 14, 5, 9, {0x20, 0x25, 0x03, 0x07, 0x14, 0x05}, {0x07, 0xE9, 3, 7, 14, 5, 9}},
        {1999, 1, 1, 0, 0, 0, {0x19, 0x99, 0x01, 0x01, 0x00, 0x00}, {0x07, 0xCF, 1, 1, 0, 0, 0}},
        {2100, 1, 1, 0, 0, 0, {0x21, 0x00, 0x01, 0x01, 0x00, 0x00}, {0x08, 0x34, 1, 1, 0, 0, 0}},
        {2024,
         12,
         31,
         23,
         59,
         59,
         {0x20, 0x24, 0x12, 0x31, 0x23, 0x59},
         {0x07, 0xE8, 12, 31, 23, 59, 59}},
        {2016,
         12,
         31,
         23,
         59,
         60,
         {0x20, 0x16, 0x12, 0x31, 0x23, 0x59},
         {0x07, 0xE0, 12, 31, 23, 59, 60}},
    };
    for (const Case& c : cases) {
        Sysvars s = reset_at(c.year, c.mon, c.mday, c.hour, c.min, c.sec);
        SCOPED_TRACE(c.year);
        for (int i = 0; i < 6; i++) EXPECT_EQ(s.b[0x10 + i], c.bcd[i]) << "byte " << 0x10 + i;
        EXPECT_EQ(s.b[0x16], 0x00);
        for (int i = 0; i < 7; i++) EXPECT_EQ(s.b[0x17 + i], c.bin[i]) << "byte " << 0x17 + i;
        EXPECT_EQ(s.b[0x1E], 0x00);
        EXPECT_EQ(vm.ram[0x31], 0xFF);
        EXPECT_EQ(vm.ram[0x110], 0x00);  // bank 0, although PSW selects bank 1
    }
}

// The fallback is midnight on 1 January 2000: BCD 0x20, 0x00 and binary 0x07, 0xD0 for the year,
// with month and day 1.
TEST(Reset, NoLocalTimeGivesFixedDate) {
    fake_reset_all();
    host.has_local = false;
    resetcpu();
    const uint8_t want[] = {0x20, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x07, 0xD0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 14; i++) EXPECT_EQ(vm.ram[0x10 + i], want[i]) << "byte " << 0x10 + i;
}

// Tens go in the high nibble and units in the low one: 59 gives 5 * 16 + 9 = 0x59.
TEST(Reset, Tobcd) {
    struct {
        int n, bcd;
    } cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {59, 0x59}, {99, 0x99}};
    for (auto c : cases) EXPECT_EQ(tobcd(c.n), c.bcd) << c.n;
}

// An entry is 1 when the value has an odd number of set bits: 7 gives 1, 3 gives 0.
TEST(Reset, ParityTable) {
    fake_reset_all();
    resetcpu();
    for (int v = 0; v < 256; v++) EXPECT_EQ(vm.parity[v], __builtin_popcount(v) & 1) << v;
}

void expect_common_state() {
    EXPECT_EQ(vm.spd, 6000);
    EXPECT_EQ(sfrget(reg::SP), 0x7F);
    EXPECT_EQ(sfrget(reg::P3), 0xFF);
    EXPECT_EQ(sfrget(reg::PSW), 0x02);
    EXPECT_EQ(sfrget(reg::IE), 0x80);
    EXPECT_EQ(sfrget(reg::OCR), 0x81);
    EXPECT_EQ(vm.t0scale, 256);
    // The OR is zero only if every one of these counters is zero.
    EXPECT_EQ(vm.t0l | vm.t0h | vm.t1l | vm.t1h | vm.t0base, 0);
    EXPECT_EQ(vm.imask, 0);
    EXPECT_EQ(vm.intreq, 0);
    EXPECT_EQ(vm.lcd_updated, 0);
    // Guards back(), which is undefined on an empty container. A failed ASSERT returns from this
    // helper only, and the calling test goes on.
    ASSERT_FALSE(host.sounds.empty());
    EXPECT_EQ(host.sounds.back(), -1);
}

// Dirty the machine as a previous game would.
void dirty() {
    // 0xAA is non-zero, so a byte the reset should clear but misses shows up.
    std::memset(vm.ram, 0xAA, sizeof vm.ram);
    std::memset(vm.xram, 0xAA, sizeof vm.xram);
    std::memset(vm.wram, 0xAA, sizeof vm.wram);
    std::memset(vm.sfr, 0xAA, sizeof vm.sfr);
    vm.t0l = vm.t1h = 0x12;
    vm.imask = 3;
    vm.intreq = 0x208;
    vm.lcd_updated = 1;
    vm.lcdon = 1;
    vm.flash[5] = 0x77;
    vm.gamesize = 1536;
}

TEST(Reset, WithoutBios) {
    fake_reset_all();
    dirty();
    resetcpu();
    expect_common_state();
    EXPECT_EQ(vm.pc, 0);
    EXPECT_EQ(vm.rom, vm.flash);
    EXPECT_EQ(sfrget(reg::EXT), 0x01);
    EXPECT_EQ(vm.lcdon, 1);
    EXPECT_EQ(sfrget(reg::VCCR), 0x80);
    EXPECT_EQ(sfrget(reg::XBNK), 0x00);
    // Byte 258 holds the icon's bit, the one non-zero byte in the range.
    for (int i = 0; i < 384; i++) EXPECT_EQ(vm.xram[i], i == 258 ? 0x10 : 0x00) << i;
    for (int i = 0x40; i < 512; i++) ASSERT_EQ(vm.wram[i], 0) << i;
    EXPECT_EQ(host.redraws, 1);      // the blank LCD with icon 1, before the first instruction
    EXPECT_EQ(host.lcd[33][14], 1);  // icon 1, top-left corner
    EXPECT_EQ(host.lcd[0][0], 0);
    EXPECT_EQ(host.sounds.size(), 1u);
    // Loaded images and sizes are kept.
    EXPECT_EQ(vm.flash[5], 0x77);
    EXPECT_EQ(vm.gamesize, 1536);
}

// hasbios is set before resetcpu, which picks the start address and ROM from it. Here the LCD
// stays off and nothing is drawn.
TEST(Reset, WithBios) {
    fake_reset_all();
    dirty();
    vm.hasbios = 1;
    resetcpu();
    expect_common_state();
    EXPECT_EQ(vm.pc, 0x01F0);
    EXPECT_EQ(vm.rom, vm.bios);
    EXPECT_EQ(sfrget(reg::EXT), 0x00);
    EXPECT_EQ(vm.lcdon, 0);
    EXPECT_EQ(sfrget(reg::VCCR), 0x00);
    EXPECT_EQ(vm.xram[258], 0x00);
    EXPECT_EQ(host.redraws, 0);
}

// The second resetcpu runs with no fake_reset_all between, so the reset itself must replace the
// altered second (42 becomes 5) and clear 0x150, in the upper RAM bank.
TEST(Reset, SecondResetRereadsClockAndClearsRam) {
    reset_at(2025, 3, 7, 14, 5, 9);
    vm.ram[0x1D] = 42;
    vm.ram[0x150] = 9;
    host.set_local(2026, 1, 2, 3, 4, 5);
    resetcpu();
    EXPECT_EQ(vm.ram[0x1D], 5);
    EXPECT_EQ(vm.ram[0x19], 1);
    EXPECT_EQ(vm.ram[0x150], 0);
}

}  // namespace
