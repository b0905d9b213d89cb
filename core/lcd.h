// The LCD walk (core/lcd.cpp): display memory from STAD to 48x32 dots and the four icons,
// drawn to the host through vmputpixel, then redrawlcd. With hooks.lcd_retained only the dots
// that differ from what it last drew, and redrawlcd only when one did (see host.h).
#pragma once

#include <cstdint>

#include "machine.h"

void lcdrefresh();
extern const uint8_t icon[28];
// A display switch (VCCR) under retained drawing: the picture is taken now and shown at the
// tick boundary or the end of the run call (vm.lcd_pending).
void lcd_switched();
void lcd_show_pending();
// The host's dots are unknown (a reset, a restore, or a host that lost its picture): the next
// refresh draws every dot, and a switch still waiting to be shown is dropped. The shades start
// afresh (lcd_shade_restart).
void lcd_draw_all();
// The picture the host was last drawn, by either drawing (after lcd_draw_all: the picture as
// the machine stands): bit 47 - x of row y is dot (x, y). A host that keeps no dots of its own
// reads them here (host/lcdframe.h).
const uint64_t* lcd_drawn_rows();
