// The LCD as a PNG picture: each dot a scale x scale square in the lit or unlit colour, the
// file replaced atomically. Used by vmu-headless (--screenshot, --frames) and the SDL program
// (F12).
#pragma once

#include <cstdint>
#include <string>

#include "regs.h"


// False with "path: reason" in *why; nothing is left behind then.
bool write_lcd_png(const std::string& path, const uint8_t dots[LCD_H][LCD_W], int scale,
                   std::string* why);
