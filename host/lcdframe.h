// The LCD as a host shows it: the core's dots or shades turned into frame buffers, in a palette,
// flat or with the dot look. Every host that paints the LCD takes it from here.
//
//   LcdFrame f;
//   lcd_take(f, smooth);                   // after a run call, or in redrawlcd / checkevents
//   const LcdColours c = lcd_colours(*find_lcd_palette("panel"));   // once, when chosen
//   paint_lcd_rgb565(f, c, scale, dots, buffer, pitch);             // or _rgba, _rgb
//
// Sharp (smooth false) is the picture the core last drew (lcd_drawn_rows, cpu.h), each dot 0 or
// 255. Smooth is the shade model's (lcdshade.h: the host sets hooks.lcd_shades and ends each
// of its frames with lcd_shade_frame). Shades are mixed between the palette's unlit and lit
// colours in linear light, so a half-lit dot looks half as bright, and 0 and 255 are exactly
// the two colours: a sharp picture in the default palette is today's picture, pixel for pixel.
//
// The dot look (scale 3 and up; below it the picture is flat): each dot a square with a thin
// gap in the unlit colour on its right and below, an unlit dot a little darker than the gap, as
// the panel's matrix looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lcdcolours.h"
#include "regs.h"

struct LcdPalette {
    const char* name;  // as --palette, the config file and the other hosts' options take it
    Rgb lit, unlit;
};

// The first is the default, today's colours.
constexpr LcdPalette LCD_PALETTES[] = {
    {"default", LCD_LIT, LCD_UNLIT},
    {"panel", {38, 46, 40}, {150, 166, 140}},  // dark dots on the handheld's grey-green
    {"contrast", {0, 0, 0}, {255, 255, 255}},  // black on white
    {"inverted", {255, 255, 255}, {0, 0, 0}},  // white on black
};
constexpr int LCD_PALETTE_COUNT = sizeof LCD_PALETTES / sizeof LCD_PALETTES[0];

// Null when no palette has that name.
const LcdPalette* find_lcd_palette(const std::string& name);
// "default, panel, contrast, inverted", for messages and help.
std::string lcd_palette_names();

// The smallest scale that shows the dot look.
constexpr int LCD_DOTS_MIN_SCALE = 3;

// What the LCD shows: a shade per dot, 0 unlit to 255 lit.
struct LcdFrame {
    uint8_t shade[LCD_H][LCD_W];
};

// The frame from the core: smooth, its shades; sharp, the dots it last drew (0 or 255).
void lcd_take(LcdFrame& f, bool smooth);

// A palette ready to paint: the colour of every shade, flat and as a dot of the dot look.
struct LcdColours {
    Rgb flat[256];
    Rgb dot[256];
    Rgb gap;
};
LcdColours lcd_colours(const LcdPalette& p);
// a to b in linear light, by t/255 (exactly a at 0 and b at 255).
Rgb lcd_mix(const Rgb& a, const Rgb& b, int t);
constexpr uint16_t lcd_rgb565(const Rgb& c) {
    return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// The colour of pixel (px, py) of the LCD drawn scale times its size (dots: the dot look,
// when scale allows it).
inline const Rgb& lcd_pixel(const LcdFrame& f, const LcdColours& c, int scale, bool dots, int px,
                            int py) {
    const uint8_t s = f.shade[py / scale][px / scale];
    if (!dots || scale < LCD_DOTS_MIN_SCALE) return c.flat[s];
    const int edge = scale - 1 - scale / 12;  // the gap: from here to the dot's end
    if (px % scale >= edge || py % scale >= edge) return c.gap;
    return c.dot[s];
}

// The whole LCD, LCD_W * scale by LCD_H * scale pixels, from out on; pitch is a row's length in
// pixels (16-bit) or in bytes (RGBA: bytes r, g, b, 255; RGB: bytes r, g, b).
void paint_lcd_rgb565(const LcdFrame& f, const LcdColours& c, int scale, bool dots, uint16_t* out,
                      size_t pitch);
void paint_lcd_rgba(const LcdFrame& f, const LcdColours& c, int scale, bool dots, uint8_t* out,
                    size_t pitch);
void paint_lcd_rgb(const LcdFrame& f, const LcdColours& c, int scale, bool dots, uint8_t* out,
                   size_t pitch);
