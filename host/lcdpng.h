// The LCD as a PNG picture: each dot a scale x scale square in the lit or unlit colour, the
// file replaced atomically. Used by vmu-headless (--screenshot, --frames) and the SDL program
// (F12).
#pragma once

#include <cstdint>
#include <string>

#include "lcdframe.h"
#include "regs.h"

// False with "path: reason" in *why; nothing is left behind then.
bool write_lcd_png(const std::string& path, const uint8_t dots[LCD_H][LCD_W], int scale,
                   std::string* why);
// The same of a frame's shades in a palette, flat or with the dot look (lcdframe.h). Sharp
// dots in the default palette, flat, give the same file as above.
bool write_lcd_png(const std::string& path, const LcdFrame& f, const LcdColours& c, int scale,
                   bool dots, std::string* why);
