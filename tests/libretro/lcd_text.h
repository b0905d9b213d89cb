// Reading the demo's text off a picture of the LCD: 40 rows of 48 dots, '#' lit, '.' unlit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm.h"

using Picture = std::vector<std::string>;

inline std::string show_picture(const Picture& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

// The demo's font, from its source: glyph rows in bits 7-5, five bytes a glyph from ' '.
struct DemoFont {
    AsmResult source = assemble_file(std::string(VMU_SOURCE_DIR) + "/demo/snake.s");

    // Whether text is drawn at (col, row) as the demo's draw_text does it: 4-dot columns.
    ::testing::AssertionResult shows(const Picture& lcd, int col, int row,
                                     const std::string& text) const {
        const auto font = source.symbols.find("font");
        if (!source.ok || font == source.symbols.end())
            return ::testing::AssertionFailure() << "the demo does not assemble";
        for (size_t i = 0; i < text.size(); i++)
            for (int y = 0; y < 5; y++) {
                const uint8_t g = source.image[font->second + (text[i] - ' ') * 5 + y];
                for (int x = 0; x < 4; x++) {
                    const char want = (g >> (7 - x)) & 1 ? '#' : '.';
                    const size_t px = 4 * (col + i) + x;
                    if (lcd.size() < 40 || lcd[row + y].size() <= px || lcd[row + y][px] != want)
                        return ::testing::AssertionFailure()
                               << "'" << text << "' not at column " << col << ", row " << row
                               << " (letter " << i << ")\n"
                               << show_picture(lcd);
                }
            }
        return ::testing::AssertionSuccess();
    }
};
