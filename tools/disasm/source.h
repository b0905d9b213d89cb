// A whole game image as assembler source that vmu-asm assembles back to the same bytes: code
// found by following the program from its entry points, labels at the targets of branches,
// jumps and calls, data where no code is reached, and the header's texts and icon fields as
// directives where the image is laid out as a game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The image may be up to the whole flash (128 KiB); code is looked for in the first 64 KiB.
std::string disassemble_image(const uint8_t* image, size_t size, const std::string& name);
