// A whole game image as assembler source that vmu-asm assembles back to the same bytes: code
// found by following the program from its entry points, labels at the targets of branches,
// jumps and calls, data where no code is reached, and the header's texts and icon fields as
// directives where the image is laid out as a game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A game's icon as a picture that vmu-asm's `.include icon` reads back to the same bytes.
struct IconPicture {
    std::string file;                          // the name the source includes it by
    std::vector<uint16_t> palette;             // the header's 16 ARGB4444 colours
    int colours = 16;                          // the GIF's table: the entries up to the last used
    std::vector<std::vector<uint8_t>> frames;  // 32x32 palette entries each, row by row
};

// The image may be up to the whole flash (128 KiB); code is looked for in the first 64 KiB.
// With icon_stem, a game's icon that a picture can hold is written `.include icon
// "STEM.png"` (one frame) or "STEM.gif" (two or three), and *icon says what to draw there
// (its file stays "" when the icon is written as data).
std::string disassemble_image(const uint8_t* image, size_t size, const std::string& name,
                              const std::string& icon_stem = "", IconPicture* icon = nullptr);

// The picture's file: a palette PNG with its alphas, or a GIF of one image a frame. False
// (and why) when this build has no picture support (libpng and giflib).
bool icon_picture_file(const IconPicture& icon, std::vector<uint8_t>* out, std::string* err);
