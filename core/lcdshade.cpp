// The shade model of lcdshade.h: lit time per dot from each change of what it shows, a shade
// per host frame, and a first-order response.
#include "lcdshade.h"

#include <cstring>

#include "cpu.h"

namespace {

constexpr int PICTURE_BYTES = LCD_W / 8 * LCD_PICTURE_H;  // walk positions 0-191
constexpr int FIRST_ICON = PICTURE_BYTES + 1;             // one byte between is not shown
constexpr int ICON_SIZE = 7;
constexpr int32_t FULL = 65535;
// A response this close to a steady dot's value is taken as there.
constexpr int32_t SETTLED = 64;
// Frames longer than this end at a tick, so frame times stay in 32 bits.
constexpr int64_t LONGEST_FRAME = int64_t{1} << 30;

constexpr int dot_bit(int x) {
    return LCD_W - 1 - x;
}

int32_t frame_time() {
    const LcdShade& s = vm.shades;
    return static_cast<int32_t>(s.clock + vm.cyclesum + vm.cycles_owed - s.frame_start);
}

// The dots of row y under mask go to want at frame time t.
void show(int y, uint64_t mask, uint64_t want, int32_t t) {
    LcdShade& s = vm.shades;
    uint64_t d = (s.on[y] ^ want) & mask;
    if (!d) return;
    s.touched[y] |= d;
    do {
        const int b = 63 - __builtin_clzll(d);
        const int x = dot_bit(b);
        if ((s.on[y] >> b) & 1)
            s.lit_for[y][x] += t - s.lit_from[y][x];
        else
            s.lit_from[y][x] = t;
        d &= ~(uint64_t{1} << b);
    } while (d);
    s.on[y] ^= (s.on[y] ^ want) & mask;
}

void show_picture(const uint64_t (&p)[LCD_H], int32_t t) {
    for (int y = 0; y < LCD_H; y++) show(y, ~uint64_t{0}, p[y], t);
}

void current_picture(uint64_t (&p)[LCD_H]) {
    LcdShade& s = vm.shades;
    if (vm.lcdon)
        lcd_walk(p, s.walk_pos);
    else
        std::memset(p, 0, sizeof p);
}

}  // namespace

void lcd_shade_restart() {
    LcdShade& s = vm.shades;
    std::memset(&s, 0, sizeof s);
    if (!hooks.lcd_shades) return;  // untouched by the run: a machine the same either way
    s.frame_start = vm.cyclesum + vm.cycles_owed;
    lcd_walk(s.on, s.walk_pos);
    if (!vm.lcdon) std::memset(s.on, 0, sizeof s.on);
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) {
            const bool lit = (s.on[y] >> dot_bit(x)) & 1;
            s.level[y][x] = lit ? FULL : 0;
            s.shade[y][x] = lit ? 255 : 0;
        }
}

void lcd_shade_byte(int i) {
    if (!vm.lcdon) return;
    const LcdShade& s = vm.shades;
    const int p = s.walk_pos[i];
    if (p == NO_DOTS) return;
    const int32_t t = frame_time();
    const uint64_t b = vm.xram[i];
    if (p < PICTURE_BYTES) {
        const int shift = dot_bit(8 * (p % 6) + 7);
        show(p / 6, uint64_t{0xFF} << shift, b << shift, t);
    } else if (p >= FIRST_ICON) {
        const int l = p - FIRST_ICON;
        const bool lit = (b >> (6 - 2 * l)) & 1;
        for (int m = 0; m < ICON_SIZE; m++) {
            const uint64_t row = lcd_icon_row(l, m);
            show(LCD_ICON_Y + m, row, lit ? row : 0, t);
        }
    }
}

void lcd_shade_remap() {
    uint64_t p[LCD_H];
    current_picture(p);
    show_picture(p, frame_time());
}

void lcd_shade_tick() {
    LcdShade& s = vm.shades;
    s.clock += vm.spd;
    if (s.clock + vm.cyclesum - s.frame_start > LONGEST_FRAME) lcd_shade_frame();
}

bool lcd_shade_frame() {
    if (!hooks.lcd_shades) return false;
    LcdShade& s = vm.shades;
    const int32_t t = frame_time();
    if (t <= 0) return false;
    // The frame's length in time, for the response: a tick is 10 ms of spd cycles.
    const int64_t us = int64_t{t} * 10000 / (vm.spd > 0 ? vm.spd : 1);
    const int64_t tau = hooks.lcd_response_us;
    // Backward Euler of the first-order response: exact integers, the same on every machine.
    const uint32_t gain = tau <= 0 ? 65536u : static_cast<uint32_t>(us * 65536 / (us + tau));
    bool changed = false;
    for (int y = 0; y < LCD_H; y++) {
        uint64_t m = s.touched[y] | s.moving[y];
        if (!m) continue;
        uint64_t moving = 0;
        do {
            const int b = 63 - __builtin_clzll(m);
            m &= ~(uint64_t{1} << b);
            const int x = dot_bit(b);
            const bool lit = (s.on[y] >> b) & 1;
            const int64_t lit_time = s.lit_for[y][x] + (lit ? t - s.lit_from[y][x] : 0);
            s.lit_for[y][x] = 0;
            s.lit_from[y][x] = 0;
            const uint32_t f = static_cast<uint32_t>(lit_time * FULL / t);
            const uint32_t was = s.level[y][x];
            uint32_t now = static_cast<uint32_t>(
                (uint64_t{was} * (65536 - gain) + uint64_t{f} * gain + 32768) >> 16);
            const uint32_t gap = now > f ? now - f : f - now;
            const bool steady = !((s.touched[y] >> b) & 1);
            if (steady && (gap <= SETTLED || now == was))
                now = f;  // f is 0 or FULL here
            else if (now != f || !steady)
                moving |= uint64_t{1} << b;
            s.level[y][x] = static_cast<uint16_t>(now);
            const uint8_t shade = static_cast<uint8_t>((now * 255 + FULL / 2) / FULL);
            if (shade != s.shade[y][x]) {
                s.shade[y][x] = shade;
                changed = true;
            }
        } while (m);
        s.touched[y] = 0;
        s.moving[y] = moving;
    }
    s.frame_start += t;
    return changed;
}
