// The LCD walk from STAD: which display byte lands on which dot, icons, display off.
#include <gtest/gtest.h>

#include <random>

#include "fakehost.h"

namespace {

// Each display byte gets a distinct value so the walk's order can be read back from the dots.
class Lcd : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_reset_all();
        resetcpu();
        std::memset(vm.xram, 0, sizeof vm.xram);
        host.clear_calls();
    }
    // The byte shown in row y, columns 8c..8c+7.
    static int shown(int y, int c) {
        int v = 0;
        for (int k = 0; k < 8; k++) v = (v << 1) | host.lcd[y][8 * c + k];
        return v;
    }
    static bool icon_on(int l) {
        for (int m = 0; m < 7; m++)
            for (int g = 0; g < 7; g++)
                if (host.lcd[33 + m][12 * l + 2 + g]) return true;
        return false;
    }
    // Puts marker byte m at (bank, offset) and the rest zero; refreshes with STAD s.
    static void refresh_with(int stad, int bank, int offset, int m) {
        std::memset(vm.xram, 0, sizeof vm.xram);
        vm.xram[bank * 128 + offset] = static_cast<uint8_t>(m);
        sfrset(reg::STAD, stad);
        host.clear_calls();
        lcdrefresh();
    }
    // Where (row, column byte) the marker shows, or {-1,-1}.
    static std::pair<int, int> find_marker(int m) {
        for (int y = 0; y < 32; y++)
            for (int c = 0; c < 6; c++)
                if (shown(y, c) == m) return {y, c};
        return {-1, -1};
    }
};

TEST_F(Lcd, DrawsEveryDotOnceThenRedraws) {
    vm.lcd_updated = 1;
    lcdrefresh();
    EXPECT_EQ(host.pixels.size(), 48u * 32 + 4 * 49);
    EXPECT_EQ(host.redraws, 1);
    EXPECT_EQ(vm.lcd_updated, 0);
    // No dot of row 32 or between the icons is ever drawn.
    for (auto& p : host.pixels) {
        EXPECT_NE(p.y, 32);
        if (p.y >= 33) {
            EXPECT_TRUE(p.x % 12 >= 2 && p.x % 12 <= 8) << p.x;
        }
    }
}

TEST_F(Lcd, BitOrderAndRowPacking) {
    vm.xram[0] = 0x80;
    lcdrefresh();
    EXPECT_EQ(host.lcd[0][0], 1);
    int lit = 0;
    for (auto& row : host.lcd)
        for (auto d : row) lit += d;
    EXPECT_EQ(lit, 1);

    refresh_with(0, 0, 0, 0x01);
    EXPECT_EQ(host.lcd[0][7], 1);
    EXPECT_EQ(host.lcd[0][0], 0);

    struct {
        int bank, offset, row, col;
    } cases[] = {{0, 6, 1, 0},     {0, 16, 2, 0}, {0, 11, 1, 5},
                 {0, 127, -1, -1}, {1, 0, 16, 0}, {1, 123, 31, 5}};
    for (auto c : cases) {
        refresh_with(0, c.bank, c.offset, 0xA5);
        EXPECT_EQ(find_marker(0xA5), std::make_pair(c.row, c.col)) << c.bank << ":" << c.offset;
    }
}

TEST_F(Lcd, StartAddressWalk) {
    struct {
        int stad, bank, offset, row, col;
    } cases[] = {
        {131, 0, 0, 0, 0},    // 131 wraps to 0
        {255, 1, 120, 0, 0},  // 255 stands for 124: bank 1 byte 120
        {64, 1, 0, 0, 0},
        {64, 2, 0, 16, 0},  // rows 16.. come from bank 2, then bank 0
        {64, 2, 5, 16, 5},
        {64, 0, 0, 17, 0},
        {1, 0, 2, 0, 0},
        {1, 2, 0, 31, 4},  // row 31 ends with bank 2 bytes 0 and 1
        {1, 2, 1, 31, 5},
        {7, 0, 14, 0, 0},  // a start on bytes 12-15 reads that byte, then
                           // jumps a line
        {7, 0, 19, 0, 1},  // ...landing on byte 3 of the next line
    };
    for (auto c : cases) {
        refresh_with(c.stad, c.bank, c.offset, 0x5A);
        EXPECT_EQ(find_marker(0x5A), std::make_pair(c.row, c.col))
            << "STAD " << c.stad << " marker at " << c.bank << ":" << c.offset;
    }
}

TEST_F(Lcd, IconsComeAfterOneSkippedByte) {
    // STAD 0: bank 2 byte 0 skipped, bytes 1-4 are icons 0-3.
    struct {
        int stad, bank, offset, value;
        bool on[4];
    } cases[] = {
        {0, 2, 2, 0x10, {false, true, false, false}},
        {0, 2, 1, 0xBF, {false, false, false, false}},
        {0, 2, 1, 0x40, {true, false, false, false}},
        {0, 2, 3, 0x04, {false, false, true, false}},
        {0, 2, 4, 0x01, {false, false, false, true}},
        {0, 2, 0, 0xFF, {false, false, false, false}},
        {64, 0, 119, 0x40, {true, false, false, false}},
        {64, 0, 122, 0x01, {false, false, false, true}},
        {1, 2, 3, 0x40, {true, false, false, false}},
        {1, 0, 0, 0x01, {false, false, false, true}},
    };
    for (auto c : cases) {
        refresh_with(c.stad, c.bank, c.offset, c.value);
        for (int l = 0; l < 4; l++)
            EXPECT_EQ(icon_on(l), c.on[l])
                << "STAD " << c.stad << " " << c.bank << ":" << c.offset << " icon " << l;
    }
}

TEST_F(Lcd, IconShapes) {
    for (int i = 257; i <= 260; i++) vm.xram[i] = 0x55;  // each icon reads its own byte
    lcdrefresh();
    for (int l = 0; l < 4; l++)
        for (int m = 0; m < 7; m++)
            for (int g = 0; g < 7; g++)
                EXPECT_EQ(host.lcd[33 + m][12 * l + 2 + g], (icon[7 * l + m] >> (7 - g)) & 1)
                    << l << " " << m << " " << g;
}

// The walk a tick takes reads whole rows where STAD starts it on one; it must show what the
// walk byte by byte (the one that also records where each byte lands) shows, from every STAD.
TEST_F(Lcd, RowWalkShowsWhatTheByteWalkShows) {
    std::mt19937 random(26);
    for (auto& b : vm.xram) b = static_cast<uint8_t>(random());
    for (int stad = 0; stad < 256; stad++) {
        sfrset(reg::STAD, stad);
        uint64_t rows[LCD_H], by_byte[LCD_H];
        uint8_t positions[LCD_XRAM_BYTES];
        lcd_walk(rows, nullptr);
        lcd_walk(by_byte, positions);
        for (int y = 0; y < LCD_H; y++)
            EXPECT_EQ(rows[y], by_byte[y]) << "STAD " << stad << " row " << y;
    }
}

TEST_F(Lcd, DisplayOffDrawsEverythingUnlit) {
    std::memset(vm.xram, 0xFF, sizeof vm.xram);
    vm.lcdon = 0;
    vm.lcd_updated = 1;
    lcdrefresh();
    EXPECT_EQ(host.pixels.size(), 48u * 32 + 4 * 49);
    for (auto& p : host.pixels) EXPECT_EQ(p.value, 0);
    EXPECT_EQ(vm.lcd_updated, 0);
    EXPECT_EQ(host.redraws, 1);
}

}  // namespace
