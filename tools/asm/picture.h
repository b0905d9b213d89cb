// Pictures the assembler turns into icons and sprites: PNG through libpng, GIF (animated too)
// through giflib. A build without those libraries keeps the interface and says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    // Every frame as it shows: width * height pixels 0xAARRGGBB, row by row from the top. A
    // still picture has one; an animated GIF one per image, each drawn over the ones before.
    std::vector<std::vector<uint32_t>> frames;
    // The picture's own colour table in its order, 0xAARRGGBB (a GIF's global table, else its
    // first image's, the transparent entry with alpha 0; a palette PNG's PLTE with its tRNS);
    // empty when it has none.
    std::vector<uint32_t> palette;
};

// Reads a PNG or a GIF (told apart by their first bytes); on failure returns false and sets err
// to the reason.
bool read_picture(const std::string& path, Picture& out, std::string& err);

// The icon part of a game header from its offset 0x40: icon count, speed, eyecatch type 0,
// CRC 0, data size 0, 20 reserved bytes, 16 ARGB4444 colours, then each frame as 32x32 dots of
// 4 bits (the left dot in the high nibble). Channels are rounded to the nearest of 16 levels
// (v * 15 / 255); a fully transparent colour is 0x0000. The colours keep the picture's own
// table order when every dot is one of its first 16 entries; otherwise they are numbered as
// they first appear (frame by frame, row by row).
bool icon_bytes(const Picture& pic, int speed, std::vector<uint8_t>& out, std::string& err);
// A monochrome sprite: width and height bytes (unless header is false), then the rows from the
// top, 8 dots a byte with the leftmost in the high bit, each row padded to whole bytes. A dot
// is lit (1) when it is dark: opaque enough (alpha >= 128) and of luminance below 128.
bool sprite_bytes(const Picture& pic, bool header, std::vector<uint8_t>& out, std::string& err);
