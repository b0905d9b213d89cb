// The LCD as a PNG picture: each dot a scale x scale square in the lit or unlit colour, the
// file replaced atomically. Used by vmu-headless (--screenshot, --frames) and the SDL program
// (F12).
#pragma once

#include <cstdint>
#include <string>

constexpr int LCD_PNG_W = 48;  // dots, icons included in rows 33 to 39
constexpr int LCD_PNG_H = 40;

// False with "path: reason" in *why; nothing is left behind then.
bool write_lcd_png(const std::string& path, const uint8_t dots[LCD_PNG_H][LCD_PNG_W], int scale,
                   std::string* why);
