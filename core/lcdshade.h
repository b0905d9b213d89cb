// The LCD as a slow panel shows it: each dot's shade in a host frame, from the time it was lit.
//
// A host that asks (hooks.lcd_shades, set before the game loads) gets, besides today's drawing,
// a shade 0 (unlit) to 255 (lit) per dot in vm.shades.shade. The core counts, in emulated
// cycles, how long each dot was lit since the host's last frame: from every write of display
// memory, of STAD and of VCCR's display bit that changes what the dot shows, to the next. A
// frame's shade of a dot is its lit fraction. The shown shade follows it through a first-order
// response with hooks.lcd_response_us as time constant (0: no filter, the shade is the frame's
// lit fraction), so pictures flipped faster than the host's frames mix into greys, and nothing
// is torn by where a tick falls. A dot that stays as it is settles on exactly 0 or 255, so a
// game that does not flicker shows the same dots as the sharp drawing.
//
// The host ends each of its frames with lcd_shade_frame(), between run calls or from inside
// checkevents or redrawlcd. Without hooks.lcd_shades nothing here runs, and the drawing through
// vmputpixel and redrawlcd is the same either way. host/lcdframe.h turns shades or the sharp
// dots into frame buffers.
#pragma once

#include <cstdint>

#include "regs.h"

// The response's time constant when a host names none: a passive-matrix panel's dots take
// some 100-250 ms to swing from 10% to 90% (2.2 time constants; docs/lcd.md).
constexpr int32_t LCD_RESPONSE_US = 50000;
constexpr int32_t LCD_RESPONSE_US_MAX = 10000000;

// Display memory as the walk reads it: bytes not shown have NO_DOTS.
constexpr int LCD_XRAM_BYTES = 384;
constexpr uint8_t NO_DOTS = 0xFF;

// The model's state, held by Machine (vm.shades). Times are cycles since the frame's start.
struct LcdShade {
    int64_t clock;            // cycles up to the current tick's start
    int64_t frame_start;      // clock + cycle sum when the host's frame began
    uint64_t on[LCD_H];       // what the display shows now: bit 47 - x of row y is dot (x, y)
    uint64_t touched[LCD_H];  // dots that changed in this frame
    uint64_t moving[LCD_H];   // dots whose response has not settled
    int32_t lit_from[LCD_H][LCD_W];    // a lit dot: when it came on in this frame (0 before)
    int32_t lit_for[LCD_H][LCD_W];     // cycles it was lit in this frame before that
    uint16_t level[LCD_H][LCD_W];      // the response, 0 to 65535
    uint8_t shade[LCD_H][LCD_W];       // what the host shows: 0 unlit to 255 lit
    uint8_t walk_pos[LCD_XRAM_BYTES];  // the walk position (0-196) of each display byte
};

// The host's frame ends now: every dot's shade from its lit time since the last call and the
// response. True when a shade changed. Does nothing (false) without hooks.lcd_shades.
bool lcd_shade_frame();
// The model starts afresh from what the display shows now, every dot settled. Reset, snapshot
// restore and lcd_draw_all call it; a host that turns hooks.lcd_shades on mid-game calls it.
void lcd_shade_restart();

// The core's side, called only while hooks.lcd_shades is set.
// Display byte i (0-383) was written.
void lcd_shade_byte(int i);
// STAD or the display bit changed: every dot may show something else.
void lcd_shade_remap();
// A tick ends: its cycles move into the clock.
void lcd_shade_tick();

// The walk (lcd.cpp): display memory from STAD into the 40 rows the display shows while on,
// and, when positions is not null, each display byte's walk position (NO_DOTS: not walked).
void lcd_walk(uint64_t (&rows)[LCD_H], uint8_t* positions);
// Row m (0-6) of icon l (0-3) in place, as a row of the picture.
uint64_t lcd_icon_row(int l, int m);
