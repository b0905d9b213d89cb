// The LCD walk: display memory from STAD to 48x32 dots and the four icons. By default every
// refresh draws every dot and presents. A host that keeps its dots (hooks.lcd_retained) is
// drawn only the dots that changed, and presented at the tick only when one did.
#include <cstring>

#include "cpu.h"
#include "host.h"

const uint8_t icon[28] = {
    0x2A, 0x23, 0x47, 0xFB, 0x23, 0x23, 0x3F,  // icon 0
    0xFF, 0x83, 0x93, 0xBB, 0x93, 0xBB, 0xFF,  // icon 1
    0x7C, 0x82, 0x92, 0x9B, 0x82, 0x82, 0x7C,  // icon 2
    0x10, 0x28, 0xEF, 0x6E, 0x6C, 0x7E, 0xC3,  // icon 3
};

namespace {

constexpr int ICONS = 4;
constexpr int ICON_SIZE = 7;

// A picture as the host is handed it: bit 47 - x of row y is dot (x, y).
using Picture = uint64_t[LCD_H];

constexpr int dot_bit(int x) {
    return LCD_W - 1 - x;
}

struct Walk {
    int b, o;
    int byte() const { return vm.xram[b * 128 + o]; }
    void step() {
        o++;
        if ((o & 0x0F) >= 12) o += 4;  // bytes 12-15 of a line are not shown
        if (o >= 128) {
            b++;
            o -= 128;
        }
        if (b == 2 && o >= 6) {  // after bank 2 byte 5 the walk returns to bank 0
            b = 0;
            o -= 6;
        }
    }
};

const Picture BLANK = {};

void walk_lit() {
    lcd_walk(vm.lcd.lit, nullptr);
    vm.lcd.lit_valid = true;
    vm.lcd_written = false;
}

int dot(const Picture& p, int x, int y) {
    return static_cast<int>((p[y] >> dot_bit(x)) & 1);
}

// Every dot a refresh draws, in the walk's order: the picture row by row, then each icon.
void draw_every(const Picture& p) {
    std::memcpy(vm.lcd.drawn, p, sizeof vm.lcd.drawn);
    for (int y = 0; y < LCD_PICTURE_H; y++)
        for (int x = 0; x < LCD_W; x++) hooks.host.vmputpixel(x, y, dot(p, x, y));
    for (int l = 0; l < ICONS; l++)
        for (int m = 0; m < ICON_SIZE; m++)
            for (int g = 0; g < ICON_SIZE; g++)
                hooks.host.vmputpixel(12 * l + 2 + g, LCD_ICON_Y + m,
                                      dot(p, 12 * l + 2 + g, LCD_ICON_Y + m));
}

// Retained drawing: the dots of p that differ from what the host has.
void draw_changes(const Picture& p) {
    if (!vm.lcd.drawn_valid) {
        draw_every(p);
        vm.lcd.drawn_valid = true;
        vm.lcd.unpresented = true;
        return;
    }
    for (int y = 0; y < LCD_H; y++) {
        uint64_t d = p[y] ^ vm.lcd.drawn[y];
        if (!d) continue;
        vm.lcd.drawn[y] = p[y];
        vm.lcd.unpresented = true;
        do {
            const int b = 63 - __builtin_clzll(d);
            hooks.host.vmputpixel(dot_bit(b), y, static_cast<int>((p[y] >> b) & 1));
            d &= ~(uint64_t{1} << b);
        } while (d);
    }
}

void present_changes() {
    if (!vm.lcd.unpresented) return;
    vm.lcd.unpresented = false;
    hooks.host.redrawlcd();
}

const Picture& shown() {
    return vm.lcdon ? vm.lcd.lit : BLANK;
}

}  // namespace

// Row m of icon l in place: its bits 7 to 1 are dots 12l + 2 to 12l + 8.
uint64_t lcd_icon_row(int l, int m) {
    return static_cast<uint64_t>(icon[7 * l + m] & 0xFE) << (dot_bit(12 * l + 2) - 7);
}

namespace {

// A walk that starts on a row's first byte reads whole rows of 6 bytes each: two to a 16-byte
// line, 16 to a bank, then bank 2's bytes 0-5, then bank 0 again.
constexpr int WALK_ROWS = 33;

constexpr int walk_row_start(int k) {
    return k < 32 ? 128 * (k / 16) + 16 * (k % 16 / 2) + 6 * (k & 1) : 256;
}

uint64_t six_bytes(const uint8_t* p) {
    uint64_t row = 0;
    for (int i = 0; i < LCD_W / 8; i++) row = (row << 8) | p[i];
    return row;
}

// The walk once per tick, row by row where the start allows it; false for the rest.
bool walk_whole_rows(uint64_t (&rows)[LCD_H], const Walk& w) {
    const int in_line = w.o & 0x0F;
    if (in_line != 0 && in_line != 6) return false;
    int k = 16 * w.b + 2 * (w.o >> 4) + (in_line == 6);
    for (int y = 0; y < LCD_PICTURE_H; y++) {
        rows[y] = six_bytes(vm.xram + walk_row_start(k));
        if (++k == WALK_ROWS) k = 0;
    }
    for (int y = LCD_PICTURE_H; y < LCD_H; y++) rows[y] = 0;
    // One byte not shown, then the icons' four.
    const uint8_t* icons = vm.xram + walk_row_start(k) + 1;
    for (int l = 0; l < ICONS; l++) {
        if ((icons[l] >> (6 - 2 * l)) & 1)
            for (int m = 0; m < ICON_SIZE; m++) rows[LCD_ICON_Y + m] |= lcd_icon_row(l, m);
    }
    return true;
}

}  // namespace

void lcd_walk(uint64_t (&rows)[LCD_H], uint8_t* positions) {
    int s = sfrget(reg::STAD);
    if (s >= 131) s -= 131;
    Walk w{s >> 6, (s & 0x3F) * 2};
    if (!positions && walk_whole_rows(rows, w)) return;
    if (positions) std::memset(positions, NO_DOTS, LCD_XRAM_BYTES);
    int pos = 0;
    auto next = [&]() {
        const int b = w.byte();
        if (positions) positions[w.b * 128 + w.o] = static_cast<uint8_t>(pos);
        pos++;
        w.step();
        return b;
    };
    for (int y = 0; y < LCD_PICTURE_H; y++) {
        uint64_t row = 0;
        for (int c = 0; c < LCD_W / 8; c++) row = (row << 8) | static_cast<uint64_t>(next());
        rows[y] = row;
    }
    pos++;
    w.step();  // one byte between the picture and the icons is not shown
    for (int y = LCD_PICTURE_H; y < LCD_H; y++) rows[y] = 0;
    for (int l = 0; l < ICONS; l++) {
        if ((next() >> (6 - 2 * l)) & 1)
            for (int m = 0; m < ICON_SIZE; m++) rows[LCD_ICON_Y + m] |= lcd_icon_row(l, m);
    }
}

const uint64_t* lcd_drawn_rows() {
    return vm.lcd.drawn;
}

void lcdrefresh() {
    ++vm.session.lcd_refreshes;
    if (vm.lcdon) walk_lit();
    if (hooks.lcd_retained) {
        draw_changes(shown());
        present_changes();
        vm.lcd_pending = false;
    } else {
        draw_every(shown());
        hooks.host.redrawlcd();
        vm.lcd.drawn_valid = false;
    }
    vm.lcd_updated = 0;
}

void lcd_switched() {
    // A refresh as lcdrefresh counts it, whose picture is taken now and shown later.
    ++vm.session.lcd_refreshes;
    if (vm.lcdon && (vm.lcd_written || !vm.lcd.lit_valid)) walk_lit();
    vm.lcd_pending = true;
    vm.lcd_updated = 0;
}

void lcd_show_pending() {
    vm.lcd_pending = false;
    draw_changes(shown());
    present_changes();
}

void lcd_draw_all() {
    // What the host reads back from the core is the picture as the machine stands.
    if (vm.lcdon)
        lcd_walk(vm.lcd.drawn, nullptr);
    else
        std::memcpy(vm.lcd.drawn, BLANK, sizeof vm.lcd.drawn);
    vm.lcd.drawn_valid = false;
    vm.lcd.lit_valid = false;
    vm.lcd_pending = false;
    lcd_shade_restart();
}
