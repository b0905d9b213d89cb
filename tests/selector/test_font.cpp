// drawText and drawSprite: which glyph cell lands where.
#include <gtest/gtest.h>

#include <string>

#include "glyphs.h"
#include "selector.h"
#include "support.h"

namespace {

// Draws onto a black surface, so any non-zero pixel is drawing: cell colours have green of at
// least 0x80. The start point (4, 6) leaves room on all sides to notice stray pixels.
class Font : public ::testing::Test {
  protected:
    void SetUp() override {
        sheet = makeTestSheet(32);
        SDL_SetColorKey(sheet, SDL_SRCCOLORKEY | SDL_RLEACCEL,
                        SDL_MapRGB(sheet->format, 255, 0, 255));
        // Wide enough for 40 characters from x 4, which would end at 324, so the 34-character
        // limit is not mistaken for clipping at the edge.
        dst = SDL_CreateRGBSurface(SDL_SWSURFACE, 400, 24, 32, 0, 0, 0, 0);
        SDL_FillRect(dst, nullptr, 0);
    }
    void TearDown() override {
        SDL_FreeSurface(sheet);
        SDL_FreeSurface(dst);
    }
    // Cell drawn at text position i from (kX, kY), checked over the whole 8x8 block.
    int cell(int i) const {
        // Takes the corner dot as the answer and holds the other dots to it, so a glyph that is
        // shifted or cut fails. An undrawn block passes and gives -1.
        const int k = cellAt(dst, kX + 8 * i, kY);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(cellAt(dst, kX + 8 * i + x, kY + y), k) << "cell " << i << " not uniform";
        return k;
    }
    // The right and bottom bounds are exclusive.
    bool untouched(int x0, int y0, int x1, int y1) const {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (pixelAt(dst, x, y) != 0) return false;
        return true;
    }
    static constexpr int kX = 4, kY = 6;
    SDL_Surface* sheet = nullptr;
    SDL_Surface* dst = nullptr;
};

TEST_F(Font, SpaceLeavesAGapBetweenLetters) {
    drawText(sheet, dst, kX, kY, "A B");
    EXPECT_EQ(cell(0), 160 / 8);
    EXPECT_EQ(cell(1), -1);
    EXPECT_EQ(cell(2), 'B' - 45);
    EXPECT_TRUE(untouched(kX + 8, kY, kX + 16, kY + 8));
    EXPECT_TRUE(untouched(kX + 24, 0, 400, 24));
    EXPECT_TRUE(untouched(0, 0, 400, kY));  // nothing above the line
}

TEST_F(Font, LowerCaseHasNoGlyphButAdvances) {
    drawText(sheet, dst, kX, kY, "abcZ");
    // Three characters without a glyph still take 3 * 8 = 24 pixels, so Z lands at text position
    // 3.
    EXPECT_TRUE(untouched(0, 0, kX + 24, 24));
    EXPECT_EQ(cell(3), 360 / 8);
}

TEST_F(Font, EmptyStringDrawsNothing) {
    drawText(sheet, dst, kX, kY, "");
    EXPECT_TRUE(untouched(0, 0, 400, 24));
}

TEST_F(Font, AtMost34CharactersAreDrawn) {
    const std::string forty(40, 'M');
    drawText(sheet, dst, kX, kY, forty.c_str());
    EXPECT_EQ(cell(33), 'M' - 45);  // the last drawn cell, at x + 264
    EXPECT_EQ(cellAt(dst, kX + 264, kY), 'M' - 45);
    // 34 * 8 = 272, the first column after the last drawn cell.
    EXPECT_TRUE(untouched(kX + 272, 0, 400, 24));
}

// The codes from 0x80 up must not wrap into the table: 0xC1 without its top bit is 0x41, an 'A'.
TEST_F(Font, CellOfEachCharacter) {
    struct Case {
        char c;
        int offset;  // -1: no glyph
    } const cases[] = {
        {'<', 408},   {'>', 368},   {'(', 8},     {')', 16},    {',', 32},  {'-', 40},  {'.', 48},
        {'/', 56},    {'0', 64},    {'9', 136},   {':', 144},   {';', 152}, {'A', 160}, {'Z', 360},
        {'!', 376},   {'?', 384},   {'[', 392},   {']', 400},   {' ', -1},  {'a', -1},  {'z', -1},
        {'#', -1},    {'+', -1},    {'=', -1},    {'_', -1},    {'\'', -1}, {'@', -1},  {'\\', -1},
        {'\x7f', -1}, {'\x80', -1}, {'\xc1', -1}, {'\xff', -1},
    };
    for (const Case& k : cases) {
        // Without clearing, the glyph of the case before would still show where a character draws
        // nothing.
        SDL_FillRect(dst, nullptr, 0);
        const char text[2] = {k.c, 0};
        drawText(sheet, dst, kX, kY, text);
        EXPECT_EQ(cellAt(dst, kX + 3, kY + 3), k.offset < 0 ? -1 : k.offset / 8)
            << "character 0x" << std::hex << (k.c & 0xFF);
    }
}

TEST_F(Font, ColourKeyLeavesTheDestinationShowingThrough) {
    // Cells 0 and 3 of the test sheet are all magenta: a sprite of them copies nothing.
    drawSprite(sheet, dst, 0, 0, kX, kY, 8, 8);
    drawSprite(sheet, dst, 24, 0, kX + 8, kY, 8, 8);
    EXPECT_TRUE(untouched(0, 0, 400, 24));
}

TEST_F(Font, SpriteIsClippedAtTheEdges) {
    // Only a 4x4 corner of the A fits, x 396-399 and y 20-23; the B would start at x 404.
    drawText(sheet, dst, 396, 20, "AB");  // 'A' half off the right and bottom, 'B' wholly off
    EXPECT_EQ(cellAt(dst, 399, 23), 'A' - 45);
    EXPECT_TRUE(untouched(0, 0, 396, 24));
    // Source dots 4 to 7 land on 0 to 3 in both directions, so (3, 3) is drawn and (4, 4) is not.
    drawText(sheet, dst, -4, -4, "C");
    EXPECT_EQ(cellAt(dst, 0, 0), 'C' - 45);
    EXPECT_EQ(cellAt(dst, 3, 3), 'C' - 45);
    EXPECT_EQ(pixelAt(dst, 4, 4), 0u);
}

TEST_F(Font, MissingSheetDrawsNothing) {
    drawText(nullptr, dst, kX, kY, "ABC");
    EXPECT_TRUE(untouched(0, 0, 400, 24));
}

}  // namespace
