// Pictures of 8-bit RGB or RGBA pixels as PNG files, replaced atomically: the LCD's
// (lcdpng.h) and vmu-card's icons.
#pragma once

#include <cstdint>
#include <string>

// Rows of w pixels, top first, 3 bytes a pixel (RGB) or 4 (RGBA). False with "path: reason" in
// *why; nothing is left behind then.
bool write_png_rgb(const std::string& path, int w, int h, const uint8_t* rgb, std::string* why);
bool write_png_rgba(const std::string& path, int w, int h, const uint8_t* rgba, std::string* why);
