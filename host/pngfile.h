// A picture of RGBA pixels as a PNG, replaced atomically (vmu-card's icons).
#pragma once

#include <cstdint>
#include <string>

// False with "path: reason" in *why; nothing is left behind then.
bool write_png_rgba(const std::string& path, int w, int h, const uint8_t* rgba, std::string* why);
