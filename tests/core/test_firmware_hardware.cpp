// The hardware profile's firmware: the state it leaves at a game's start, the write service's
// bounds and second entry, sleep, and the calendar's equality carries and leap flag.
#include <gtest/gtest.h>

#include <cstring>

#include "fakehost.h"

namespace {

constexpr int MB = 256;  // the mailbox in RAM bank 1

// The order matters: fake_reset_all comes first so that it can't undo the settings that follow,
// and the date, profile and size must be in place before resetcpu, which derives the leap flag at
// $1F and the block limit at $6D from them.
void reset_hardware(int gamesize, int year = 2024) {
    fake_reset_all();
    host.set_local(year, 6, 1, 12, 0, 0);
    vm.profile = Profile::Hardware;
    vm.gamesize = gamesize;
    resetcpu();
}

TEST(HardwareFirmware, GameStartState) {
    reset_hardware(3 * 512, 2000);
    EXPECT_EQ(sfrget(reg::OCR), 0xA3);
    EXPECT_EQ(sfrget(reg::BTCR), 0x71);
    EXPECT_EQ(sfrget(reg::IE), 0x83);
    EXPECT_EQ(sfrget(reg::T1LC), 0xFF);
    EXPECT_EQ(vm.t1l, 0xFF);
    EXPECT_EQ(readmem(reg::T1LR), 0xFF);
    EXPECT_EQ(sfrget(reg::P1DDR), 0x80);
    EXPECT_EQ(sfrget(reg::P1FCR), 0xBF);
    EXPECT_EQ(vm.xram[256 + 2], 0x10);  // the game icon
    EXPECT_EQ(vm.ram[0x1F], 1);         // 2000 is a leap year
    // $6D holds the number of the last block, one less than the count: 1536 bytes make three
    // blocks, so 2.
    EXPECT_EQ(vm.ram[0x6D], 2);         // three blocks
    // As in the default profile.
    EXPECT_EQ(sfrget(reg::SP), 0x7F);
    EXPECT_EQ(sfrget(reg::PSW), 0x02);
    EXPECT_EQ(sfrget(reg::EXT), 0x01);
    EXPECT_EQ(vm.pc, 0);
    EXPECT_EQ(vm.lcdon, 1);

    // With a BIOS the BIOS sets all this up itself.
    fake_reset_all();
    vm.profile = Profile::Hardware;
    // Has to be set between the two resets, since resetcpu chooses by it whether to apply the
    // game-start values checked above.
    vm.hasbios = 1;
    resetcpu();
    EXPECT_EQ(sfrget(reg::OCR), 0x81);
    EXPECT_EQ(sfrget(reg::BTCR), 0x00);
    EXPECT_EQ(sfrget(reg::IE), 0x80);
}

TEST(HardwareFirmware, LeapFlagAtReset) {
    // Century years decide this table: 2000 and 2400 divide by 400 and are leap years, while 1900
    // and 2100 divide only by 100 and are not.
    struct {
        int year, leap;
    } cases[] = {{2000, 1}, {2100, 0}, {2023, 0}, {2024, 1}, {2400, 1}, {1900, 0}};
    for (auto c : cases) {
        fake_reset_all();
        host.set_local(c.year, 3, 1, 0, 0, 0);
        vm.profile = Profile::Hardware;
        resetcpu();
        EXPECT_EQ(vm.ram[0x1F], c.leap) << c.year;
    }
}

// One write request and its expected outcome. The address is split into the three bytes the
// mailbox takes, and row is compared only when the write is accepted.
struct WriteCase {
    const char* what;
    int blocks;  // the game's size
    int hi, mid, lo;
    bool accepted;
    int row;  // where the 128 bytes go
};

TEST(HardwareFirmware, WriteBounds) {
    // A two-block game ends at 0x400, so address 0x3FF is still inside; it rounds down to row
    // 0x380, whose 128 bytes end exactly at the game's end. Games of one block or of 129 are
    // refused even at address 0.
    const WriteCase cases[] = {
        {"first row", 2, 0, 0x00, 0x00, true, 0x000},
        {"last byte of the game", 2, 0, 0x03, 0xFF, true, 0x380},
        {"rounded down to its row", 4, 0, 0x02, 0x45, true, 0x200},
        {"at the game's end", 2, 0, 0x04, 0x00, false, 0},
        {"bank 1", 128, 1, 0x00, 0x00, false, 0},
        {"any high byte", 128, 0x80, 0x00, 0x00, false, 0},
        {"one-block game", 1, 0, 0x00, 0x00, false, 0},
        {"128 blocks, last row", 128, 0, 0xFF, 0x80, true, 0xFF80},
        {"129 blocks", 129, 0, 0x00, 0x00, false, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset_hardware(c.blocks * 512);
        for (int entry : {0x100, 0x108}) {
            // The data written below runs from 1 to 128 and so never equals 0xEE, which lets every
            // written byte be counted as a changed one.
            std::memset(vm.flash, 0xEE, sizeof vm.flash);
            for (int i = 0; i < 128; i++) vm.ram[MB + 0x80 + i] = static_cast<uint8_t>(i + 1);
            // The address is stored again for each entry because an accepted write alters the low
            // byte in the mailbox.
            vm.ram[MB + 0x7D] = static_cast<uint8_t>(c.hi);
            vm.ram[MB + 0x7E] = static_cast<uint8_t>(c.mid);
            vm.ram[MB + 0x7F] = static_cast<uint8_t>(c.lo);
            // 0x55 is neither result code, so the check below fails if the service leaves ACC
            // alone.
            sfrset(reg::ACC, 0x55);
            EXPECT_EQ(handle_fwcall(entry), entry == 0x100 ? 0x105 : 0x10B);
            EXPECT_EQ(sfrget(reg::ACC), c.accepted ? 0x00 : 0xFF);
            int written = 0;
            // Scanning the whole flash also catches bytes written outside the expected row.
            for (int a = 0; a < FLASH_SIZE; a++)
                if (vm.flash[a] != 0xEE) written++;
            EXPECT_EQ(written, c.accepted ? 128 : 0);
            if (c.accepted) {
                for (int i = 0; i < 128; i++) ASSERT_EQ(vm.flash[c.row + i], i + 1) << i;
                // For address 0x245 the low byte changes from 0x45 to 0x00.
                EXPECT_EQ(vm.ram[MB + 0x7F], c.row & 0xFF);  // the mailbox names the row
            } else {
                EXPECT_EQ(vm.ram[MB + 0x7F], c.lo);
            }
        }
    }
}

// The size the write service keeps to is what the game start left in $6D.
TEST(HardwareFirmware, WriteBoundFollowsTheSizeLeftAtStart) {
    reset_hardware(2 * 512);
    // Address 0x400 is the first byte after a two-block game, so it is refused.
    vm.ram[MB + 0x7E] = 0x04;
    handle_fwcall(0x100);
    EXPECT_EQ(sfrget(reg::ACC), 0xFF);
    // Raising the last block number to 2 moves the limit to 0x600, and the same request passes
    // although vm.gamesize still says 1024.
    vm.ram[0x6D] = 2;
    handle_fwcall(0x100);
    EXPECT_EQ(sfrget(reg::ACC), 0x00);
    EXPECT_EQ(vm.flash[0x400], vm.ram[MB + 0x80]);
}

TEST(HardwareFirmware, SleepTurnsTheScreenOff) {
    reset_hardware(1536);
    host.clear_calls();
    EXPECT_EQ(handle_fwcall(0x140), 0x145);
    EXPECT_EQ(vm.sleeping, 1);
    EXPECT_EQ(vm.lcdon, 0);
    EXPECT_EQ(sfrget(reg::VCCR) & 0x80, 0);
    // The default profile knows no sleep service.
    fake_reset_all();
    resetcpu();
    testing::internal::CaptureStdout();
    EXPECT_EQ(handle_fwcall(0x140), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Firmware entered at unknown vector 0140!\n");
    EXPECT_EQ(vm.sleeping, 0);
}

TEST(HardwareFirmware, MonthDays) {
    // Indexed by the raw month byte: 0 and 13 to 15 are no real months but still count 31 days.
    const int days[16] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 31, 31};
    reset_hardware(1536);
    // 2000 is a leap year, yet February must have 28 days while the flag is 0: the flag decides,
    // not the year.
    vm.ram[0x17] = 2000 >> 8;
    vm.ram[0x18] = 2000 & 0xFF;
    for (int m = 0; m < 16; m++) {
        vm.ram[0x19] = static_cast<uint8_t>(m);
        vm.ram[0x1F] = 0;
        EXPECT_EQ(month_days(), days[m]) << m;
        vm.ram[0x1F] = 1;
        EXPECT_EQ(month_days(), m == 2 ? 29 : days[m]) << m;
    }
}

// The fields follow the order of the clock bytes in RAM, $17 to $1F, with the year taking the
// first two.
struct Clock {
    int year, month, day, hour, min, sec, phase, leap;
};

// The year goes in high byte first, so 2024 (0x07E8) becomes 0x07 and 0xE8. The order of rest must
// match the addresses from $19 up.
void write_clock(const Clock& c) {
    uint8_t* r = vm.ram;
    r[0x17] = static_cast<uint8_t>(c.year >> 8);
    r[0x18] = static_cast<uint8_t>(c.year);
    const int rest[7] = {c.month, c.day, c.hour, c.min, c.sec, c.phase, c.leap};
    for (int i = 0; i < 7; i++) r[0x19 + i] = static_cast<uint8_t>(rest[i]);
}

Clock read_clock() {
    const uint8_t* r = vm.ram;
    return {r[0x17] * 256 + r[0x18], r[0x19], r[0x1A], r[0x1B], r[0x1C], r[0x1D], r[0x1E], r[0x1F]};
}

// Comparing clocks as text makes a failed case print both in full.
std::string show(const Clock& c) {
    char s[96];
    std::snprintf(s, sizeof s, "%d-%d-%d %d:%d:%d phase %d leap %d", c.year, c.month, c.day, c.hour,
                  c.min, c.sec, c.phase, c.leap);
    return s;
}

// Each case is a single tick, half a second. Carries test for equality after the increment: 59
// becomes 60 and carries, 200 becomes 201 and doesn't, and 255 wraps to 0 without reaching the
// minutes. Days work alike: in April 31 carries, but a day that starts at 31 becomes 32 and runs
// on.
TEST(HardwareFirmware, ClockTick) {
    struct Case {
        const char* what;
        Clock from, to;
    } cases[] = {
        {"phase 0 becomes 1", {2024, 6, 10, 12, 30, 10, 0, 1}, {2024, 6, 10, 12, 30, 10, 1, 1}},
        {"any other phase clears",
         {2024, 6, 10, 12, 30, 10, 0x80, 1},
         {2024, 6, 10, 12, 30, 11, 0, 1}},
        {"carry on 60", {2024, 6, 10, 12, 59, 59, 1, 1}, {2024, 6, 10, 13, 0, 0, 0, 1}},
        {"past 60 counts on", {2024, 6, 10, 12, 30, 200, 1, 1}, {2024, 6, 10, 12, 30, 201, 0, 1}},
        {"255 wraps to 0, no carry",
         {2024, 6, 10, 12, 30, 255, 1, 1},
         {2024, 6, 10, 12, 30, 0, 0, 1}},
        {"day past the month's end counts on",
         {2024, 4, 31, 23, 59, 59, 1, 1},
         {2024, 4, 32, 0, 0, 0, 0, 1}},
        {"30 April", {2024, 4, 30, 23, 59, 59, 1, 1}, {2024, 5, 1, 0, 0, 0, 0, 1}},
        {"flag wins over the year", {2023, 2, 28, 23, 59, 59, 1, 1}, {2023, 2, 29, 0, 0, 0, 0, 1}},
        {"month 13 counts on", {2024, 13, 31, 23, 59, 59, 1, 1}, {2024, 14, 1, 0, 0, 0, 0, 1}},
        {"new year sets the flag", {2023, 12, 31, 23, 59, 59, 1, 0}, {2024, 1, 1, 0, 0, 0, 0, 1}},
        {"and clears it", {2024, 12, 31, 23, 59, 59, 1, 1}, {2025, 1, 1, 0, 0, 0, 0, 0}},
        {"year into the high byte",
         {0x07FF, 12, 31, 23, 59, 59, 1, 0},
         {0x0800, 1, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_hardware(1536);
        // Written after the reset, which sets the leap flag from the host's date and would
        // overwrite the case's own.
        write_clock(c.from);
        EXPECT_EQ(handle_fwcall(0x130), 0x139);
        EXPECT_EQ(show(read_clock()), show(c.to));
    }
}

}  // namespace
