// The firmware services: flash write, verify and read through the mailbox in RAM bank 1, the
// half-second clock in RAM bank 0, exit and unknown vectors.
#include <cstring>
#include <string>

#include "fakehost.h"
#include "test_image_support.h"

using namespace imagetest;

namespace {

// Calls the firmware services directly through handle_fwcall and checks the returned address, the
// registers and the memory they touch. The flash tests put an address in the mailbox, call a
// vector (0x100 writes, 0x110 verifies, 0x120 reads) and compare the 128-byte buffer with flash.
// The clock tests write a date into RAM, call 0x130 and read it back. The fixture fills buffer and
// flash with known patterns first, so a stray write shows up.
constexpr int MB = 256;  // RAM bank 1
uint8_t* buf() {
    // Index 256 + 0x80 = 384, so the 128 bytes of the buffer run to the end of the 512-byte RAM.
    return vm.ram + MB + 0x80;
}

void mailbox(int hi, int mid, int lo) {
    vm.ram[MB + 0x7D] = static_cast<uint8_t>(hi);
    vm.ram[MB + 0x7E] = static_cast<uint8_t>(mid);
    vm.ram[MB + 0x7F] = static_cast<uint8_t>(lo);
}
void mailbox(int a) {
    // 0x13400 is split into 0x01, 0x34 and 0x00, high byte first.
    mailbox(a >> 16, (a >> 8) & 0xFF, a & 0xFF);
}

int acc() {
    return sfrget(reg::ACC);
}
int parity_bit() {
    return sfrget(reg::PSW) & psw::P;
}

struct FirmwareTest : ::testing::Test {
    void SetUp() override {
        fake_reset_all();
        resetcpu();
        host.clear_calls();
        // The mailbox stays in bank 1 even with bank 0 selected.
        sfrset(reg::PSW, 0x00);
        // Gives the buffer the values 0x80 to 0xFF, each once, so a shifted or shortened copy is
        // noticed.
        for (int i = 0; i < 128; i++) buf()[i] = static_cast<uint8_t>(0x80 + i);
        for (int i = 0; i < FLASH_SIZE; i++) vm.flash[i] = pattern_byte(i);
    }
};

TEST_F(FirmwareTest, WriteIsBoundedByGamesizeAtItsStartOnly) {
    vm.gamesize = 0x1F40;  // not on a page boundary

    mailbox(0x1F3F);  // gamesize - 1: accepted, and all 128 bytes go in, past gamesize too
    sfrset(reg::ACC, 0x33);
    // The flag is set beforehand so that finding it clear proves the service updated it.
    sfrset(reg::PSW, psw::P);
    EXPECT_EQ(handle_fwcall(0x100), 0x105);
    EXPECT_EQ(acc(), 0x00);
    EXPECT_EQ(parity_bit(), 0);
    for (int i = 0; i < 128; i++) ASSERT_EQ(vm.flash[0x1F3F + i], 0x80 + i) << i;
    EXPECT_EQ(vm.flash[0x1F3E], pattern_byte(0x1F3E));
    // 0x1F3F + 128 = 0x1FBF, the first byte after the transfer.
    EXPECT_EQ(vm.flash[0x1FBF], pattern_byte(0x1FBF));

    // Taken after the accepted write, so the two refused ones are compared with the flash as that
    // write left it.
    uint8_t before[FLASH_SIZE];
    std::memcpy(before, vm.flash, sizeof before);
    mailbox(0x1F40);  // gamesize: refused
    EXPECT_EQ(handle_fwcall(0x100), 0x105);
    EXPECT_EQ(acc(), 0xFF);
    EXPECT_EQ(std::memcmp(before, vm.flash, sizeof before), 0);

    mailbox(0x01, 0x1F, 0x3F);  // bit 16 set: far above
    EXPECT_EQ(handle_fwcall(0x100), 0x105);
    EXPECT_EQ(acc(), 0xFF);
    EXPECT_EQ(std::memcmp(before, vm.flash, sizeof before), 0);
}

// Each service at 0x2C0 stays inside the page 0x200-0x2FF.
TEST_F(FirmwareTest, TransfersWrapInsideTheirPage) {
    vm.gamesize = FLASH_SIZE;
    // The first 64 bytes go to 0x2C0-0x2FF, the other 64 to 0x200-0x23F.
    auto flash_of = [](int i) { return i < 64 ? 0x2C0 + i : 0x200 + (i - 64); };

    mailbox(0x2C0);
    EXPECT_EQ(handle_fwcall(0x100), 0x105);
    for (int i = 0; i < 128; i++) ASSERT_EQ(vm.flash[flash_of(i)], 0x80 + i) << i;
    // 0x240 is the first byte past the wrapped part, and 0x300 is where a write without wrapping
    // would have gone on.
    EXPECT_EQ(vm.flash[0x240], pattern_byte(0x240));
    EXPECT_EQ(vm.flash[0x300], pattern_byte(0x300));

    // The buffer still holds what was written, so verify reports no difference only if it wraps in
    // the same way.
    EXPECT_EQ(handle_fwcall(0x110), 0x115);
    EXPECT_EQ(acc(), 0x00);

    // Multiplying by 3 gives 128 different byte values, so a misplaced byte cannot pass unnoticed.
    for (int i = 0; i < 128; i++) vm.flash[flash_of(i)] = static_cast<uint8_t>(i * 3);
    sfrset(reg::ACC, 0x5A);
    EXPECT_EQ(handle_fwcall(0x120), 0x125);
    for (int i = 0; i < 128; i++) ASSERT_EQ(buf()[i], static_cast<uint8_t>(i * 3)) << i;
    EXPECT_EQ(acc(), 0x5A);  // a read leaves ACC alone
}

TEST_F(FirmwareTest, AnyHighByteWithBit0SelectsTheUpper64KiB) {
    vm.gamesize = FLASH_SIZE;
    for (int hi : {0x01, 0xFF}) {
        SCOPED_TRACE(hi);
        mailbox(hi, 0x34, 0x00);
        EXPECT_EQ(handle_fwcall(0x120), 0x125);
        // 0x01 and 0xFF must both read from 0x13400: bit 0 alone counts.
        for (int i = 0; i < 128; i++) ASSERT_EQ(buf()[i], pattern_byte(0x13400 + i)) << i;
    }
    mailbox(0xFE, 0x34, 0x00);  // bit 0 clear: the lower half
    handle_fwcall(0x120);
    EXPECT_EQ(buf()[0], pattern_byte(0x3400));
}

TEST_F(FirmwareTest, VerifyReportsTheFirstDifference) {
    mailbox(0x400);
    for (int i = 0; i < 128; i++) buf()[i] = vm.flash[0x400 + i];
    vm.gamesize = 0;  // verify has no bound

    sfrset(reg::PSW, psw::P);
    EXPECT_EQ(handle_fwcall(0x110), 0x115);
    EXPECT_EQ(acc(), 0x00);
    EXPECT_EQ(parity_bit(), 0);

    // Three differences, at 5, 9 and 127, show that the service stops at the first: ACC holds the
    // exclusive or of the two bytes there, 0x23. That has three bits set, so parity is 1.
    buf()[5] ^= 0x23;
    buf()[9] ^= 0x80;
    buf()[127] ^= 0x01;
    EXPECT_EQ(handle_fwcall(0x110), 0x115);
    EXPECT_EQ(acc(), 0x23);
    EXPECT_EQ(parity_bit(), 1);  // ACC went through the data-space write
}

TEST_F(FirmwareTest, VectorsWithoutAService) {
    struct Case {
        int vector, result;
        std::string printed;
    } cases[] = {
        {0x1F0, 0, ""},
        {0x000, 0, "Firmware entered at unknown vector 0000!\n"},
        {0x105, 0, "Firmware entered at unknown vector 0105!\n"},
        {0x1234, 0, "Firmware entered at unknown vector 1234!\n"},
    };
    TempDir dir;
    // 0x1F0 returns 0 without a message. 0x105 is where the write service returns to, yet entering
    // there counts as unknown.
    for (const Case& c : cases) {
        Capture cap(dir);
        const int r = handle_fwcall(c.vector);
        cap.stop();
        EXPECT_EQ(r, c.result) << c.vector;
        EXPECT_EQ(cap.out, c.printed);
        EXPECT_EQ(cap.err, "");
    }
}

// --- Clock -----------------------------------------------------------------------------------

void set_month_year(int month, int year) {
    // The year is stored high byte first: 2024 is 0x07E8, so 0x07 and then 0xE8.
    vm.ram[0x17] = static_cast<uint8_t>(year >> 8);
    vm.ram[0x18] = static_cast<uint8_t>(year & 0xFF);
    vm.ram[0x19] = static_cast<uint8_t>(month);
}

TEST_F(FirmwareTest, MonthDays) {
    // Index 0 is the invalid month 0, for which the firmware answers 30.
    const int normal[13] = {30, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 0; m <= 12; m++) {
        set_month_year(m, 2023);
        EXPECT_EQ(month_days(), normal[m]) << "month " << m;
    }
    for (int m : {13, 14, 255}) {
        set_month_year(m, 2023);
        // Months above 12 go by parity alone: 13 and 255 have 30 days, 14 has 31.
        EXPECT_EQ(month_days(), m & 1 ? 30 : 31) << "month " << m;
    }
    struct {
        int year, days;
    } feb[] = {{2023, 28}, {2024, 29}, {2100, 28}, {2000, 28},  {2400, 29}, {1000, 28},
               {4000, 29}, {6000, 28}, {8000, 29}, {10000, 28}, {0, 29},    {1900, 28}};
    for (auto f : feb) {
        set_month_year(2, f.year);
        EXPECT_EQ(month_days(), f.days) << "year " << f.year;
    }
}

struct Clock {
    int year, month, day, hour, min, sec, phase;
};

Clock read_clock() {
    const uint8_t* r = vm.ram;
    return {r[0x17] * 256 + r[0x18], r[0x19], r[0x1A], r[0x1B], r[0x1C], r[0x1D], r[0x1E]};
}

void write_clock(const Clock& c) {
    set_month_year(c.month, c.year);
    vm.ram[0x1A] = static_cast<uint8_t>(c.day);
    vm.ram[0x1B] = static_cast<uint8_t>(c.hour);
    vm.ram[0x1C] = static_cast<uint8_t>(c.min);
    vm.ram[0x1D] = static_cast<uint8_t>(c.sec);
    vm.ram[0x1E] = static_cast<uint8_t>(c.phase);
}

std::string show(const Clock& c) {
    char s[80];
    // Clocks are compared as text, so a failure prints both dates in readable form.
    std::snprintf(s, sizeof s, "%04x-%d-%d %d:%d:%d phase %02x", c.year, c.month, c.day, c.hour,
                  c.min, c.sec, c.phase);
    return s;
}

TEST_F(FirmwareTest, ClockTick) {
    struct Case {
        const char* what;
        // Bit 0 of the phase tells the two half-seconds apart: 0xFE just becomes 0xFF, and a set
        // bit is cleared as the second advances. Second 200 becomes 201, which is past 59 and
        // carries; second 255 wraps to 0 in its byte and does not.
        Clock from, to;
    } cases[] = {
        {"phase 0 only sets the bit",
         {2024, 12, 31, 23, 59, 59, 0xFE},
         {2024, 12, 31, 23, 59, 59, 0xFF}},
        {"second", {2024, 6, 10, 12, 30, 58, 1}, {2024, 6, 10, 12, 30, 59, 0}},
        {"minute carry", {2024, 6, 10, 12, 30, 59, 1}, {2024, 6, 10, 12, 31, 0, 0}},
        {"hour carry", {2024, 6, 10, 12, 59, 59, 1}, {2024, 6, 10, 13, 0, 0, 0}},
        {"day carry", {2024, 6, 10, 23, 59, 59, 1}, {2024, 6, 11, 0, 0, 0, 0}},
        {"30 April", {2024, 4, 30, 23, 59, 59, 1}, {2024, 5, 1, 0, 0, 0, 0}},
        {"31 July", {2024, 7, 31, 23, 59, 59, 1}, {2024, 8, 1, 0, 0, 0, 0}},
        {"31 August", {2024, 8, 31, 23, 59, 59, 1}, {2024, 9, 1, 0, 0, 0, 0}},
        {"28 Feb 2024", {2024, 2, 28, 23, 59, 59, 1}, {2024, 2, 29, 0, 0, 0, 0}},
        {"29 Feb 2024", {2024, 2, 29, 23, 59, 59, 1}, {2024, 3, 1, 0, 0, 0, 0}},
        {"28 Feb 2100", {2100, 2, 28, 23, 59, 59, 1}, {2100, 3, 1, 0, 0, 0, 0}},
        {"28 Feb 2000", {2000, 2, 28, 23, 59, 59, 1}, {2000, 3, 1, 0, 0, 0, 0}},
        {"28 Feb 2400", {2400, 2, 28, 23, 59, 59, 1}, {2400, 2, 29, 0, 0, 0, 0}},
        {"28 Feb 4000", {4000, 2, 28, 23, 59, 59, 1}, {4000, 2, 29, 0, 0, 0, 0}},
        {"year carry into the high byte",
         {0x07FF, 12, 31, 23, 59, 59, 1},
         {0x0800, 1, 1, 0, 0, 0, 0}},
        {"year wraps", {0xFFFF, 12, 31, 23, 59, 59, 1}, {0x0000, 1, 1, 0, 0, 0, 0}},
        {"second out of range", {2024, 6, 10, 12, 30, 200, 1}, {2024, 6, 10, 12, 31, 0, 0}},
        {"second 255 wraps without carry",
         {2024, 6, 10, 12, 30, 255, 1},
         {2024, 6, 10, 12, 30, 0, 0}},
        {"day 255 wraps without carry", {2024, 6, 255, 23, 59, 59, 1}, {2024, 6, 0, 0, 0, 0, 0}},
        {"month 13", {2024, 13, 30, 23, 59, 59, 1}, {2025, 1, 1, 0, 0, 0, 0}},
        {"other phase bits kept", {2024, 6, 10, 12, 30, 10, 0x81}, {2024, 6, 10, 12, 30, 11, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_clock(c.from);
        sfrset(reg::PSW, psw::RAMBK0);  // the clock stays in bank 0 with bank 1 selected
        // Copied after the clock and PSW are set up, so any later difference comes from the call.
        const Machine before = vm;
        EXPECT_EQ(handle_fwcall(0x130), 0x139);
        EXPECT_EQ(show(read_clock()), show(c.to));
        // Nothing else changes.
        for (int i = 0; i < 512; i++) {
            if (i >= 0x17 && i <= 0x1E) continue;
            ASSERT_EQ(vm.ram[i], before.ram[i]) << "ram " << i;
        }
        // Includes ACC and PSW: unlike write and verify, the clock service leaves the registers
        // alone.
        EXPECT_EQ(std::memcmp(vm.sfr, before.sfr, sizeof vm.sfr), 0);
    }
}

TEST_F(FirmwareTest, TwoTicksMakeASecond) {
    write_clock({2024, 1, 1, 0, 0, 0, 0});
    // 7200 half-second ticks are 3600 seconds, exactly one hour.
    for (int i = 0; i < 7200; i++) handle_fwcall(0x130);
    EXPECT_EQ(show(read_clock()), show({2024, 1, 1, 1, 0, 0, 0}));
}

}  // namespace
