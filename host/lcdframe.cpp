// Frame buffers of the LCD: see lcdframe.h.
#include "lcdframe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpu.h"

namespace {

// The dot look's unlit dot: this far from the unlit colour toward the lit one.
constexpr int FAINT = 24;

double to_linear(uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t from_linear(double v) {
    const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    const double c = std::round(e * 255.0);
    return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
}

uint8_t mix_channel(uint8_t a, uint8_t b, int t) {
    if (t <= 0) return a;
    if (t >= 255) return b;
    const double w = t / 255.0;
    return from_linear(to_linear(a) * (1 - w) + to_linear(b) * w);
}

// Each dot's colours looked up once and put into its scale x scale pixels: the same pixels as
// lcd_pixel gives, at a fraction of the cost.
template <typename Put>
void paint(const LcdFrame& f, const LcdColours& c, int scale, bool dots, Put put) {
    if (scale < 1) scale = 1;
    const bool look = dots && scale >= LCD_DOTS_MIN_SCALE;
    const int edge = look ? scale - 1 - scale / 12 : scale;  // a dot's first pixel of gap
    for (int py = 0; py < LCD_H * scale; py++) {
        const int y = py / scale;
        const bool gap_row = py % scale >= edge;
        for (int x = 0; x < LCD_W; x++) {
            const uint8_t s = f.shade[y][x];
            const Rgb& k = gap_row ? c.gap : look ? c.dot[s] : c.flat[s];
            for (int i = 0; i < scale; i++) put(x * scale + i, py, i >= edge ? c.gap : k);
        }
    }
}

}  // namespace

const LcdPalette* find_lcd_palette(const std::string& name) {
    for (const LcdPalette& p : LCD_PALETTES)
        if (name == p.name) return &p;
    return nullptr;
}

std::string lcd_palette_names() {
    std::string s;
    for (const LcdPalette& p : LCD_PALETTES) {
        if (!s.empty()) s += ", ";
        s += p.name;
    }
    return s;
}

void lcd_take(LcdFrame& f, bool smooth) {
    if (smooth) {
        static_assert(sizeof f.shade == sizeof vm.shades.shade, "a shade per dot");
        std::memcpy(f.shade, vm.shades.shade, sizeof f.shade);
        return;
    }
    const uint64_t* rows = lcd_drawn_rows();
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++)
            f.shade[y][x] = ((rows[y] >> (LCD_W - 1 - x)) & 1) ? 255 : 0;
}

Rgb lcd_mix(const Rgb& a, const Rgb& b, int t) {
    return {mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t)};
}

LcdColours lcd_colours(const LcdPalette& p) {
    LcdColours c;
    for (int s = 0; s < 256; s++) {
        c.flat[s] = lcd_mix(p.unlit, p.lit, s);
        c.dot[s] = lcd_mix(p.unlit, p.lit, FAINT + s * (255 - FAINT) / 255);
    }
    c.gap = p.unlit;
    return c;
}

void paint_lcd_rgb565(const LcdFrame& f, const LcdColours& c, int scale, bool dots, uint16_t* out,
                      size_t pitch) {
    // As paint() does, each dot's 16-bit colour made once: a dot row's first pixel row is
    // drawn and copied to the rest of its rows, the gap's rows filled (the window repaints the
    // LCD at every refresh, at up to 16 times its size).
    if (scale < 1) scale = 1;
    const bool look = dots && scale >= LCD_DOTS_MIN_SCALE;
    const int edge = look ? scale - 1 - scale / 12 : scale;
    const uint16_t gap = lcd_rgb565(c.gap);
    const size_t w = static_cast<size_t>(LCD_W) * scale;
    for (int y = 0; y < LCD_H; y++) {
        uint16_t* first = out + static_cast<size_t>(y) * scale * pitch;
        uint16_t* p = first;
        for (int x = 0; x < LCD_W; x++) {
            const uint8_t s = f.shade[y][x];
            const uint16_t k = lcd_rgb565(look ? c.dot[s] : c.flat[s]);
            int i = 0;
            for (; i < edge; i++) *p++ = k;
            for (; i < scale; i++) *p++ = gap;
        }
        for (int j = 1; j < scale; j++) {
            uint16_t* row = first + static_cast<size_t>(j) * pitch;
            if (j < edge)
                std::memcpy(row, first, w * sizeof *row);
            else
                std::fill_n(row, w, gap);
        }
    }
}

void paint_lcd_rgba(const LcdFrame& f, const LcdColours& c, int scale, bool dots, uint8_t* out,
                    size_t pitch) {
    paint(f, c, scale, dots, [&](int x, int y, const Rgb& k) {
        uint8_t* p = out + static_cast<size_t>(y) * pitch + 4 * static_cast<size_t>(x);
        p[0] = k.r;
        p[1] = k.g;
        p[2] = k.b;
        p[3] = 255;
    });
}

void paint_lcd_rgb(const LcdFrame& f, const LcdColours& c, int scale, bool dots, uint8_t* out,
                   size_t pitch) {
    paint(f, c, scale, dots, [&](int x, int y, const Rgb& k) {
        uint8_t* p = out + static_cast<size_t>(y) * pitch + 3 * static_cast<size_t>(x);
        p[0] = k.r;
        p[1] = k.g;
        p[2] = k.b;
    });
}
