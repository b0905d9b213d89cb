// The pictures the build draws into the run directory load, have their sizes, and keep the
// places the program draws on plain.
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>

#include <string>

#include "glyphs.h"
#include "support.h"

namespace {

SDL_Surface* load(const char* name) {
    const std::string path = std::string(VMU_RUN_DIR) + "/" + name;
    return IMG_Load(path.c_str());
}

bool isMagenta(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b;
    rgbAt(s, x, y, r, g, b);
    return r == 255 && g == 0 && b == 255;
}

// Counts the magenta dots among the 64 of each cell. A character's cell needs 9 to 59 of them, so
// a blank cell and a solid block both fail, while a cell no code from 1 to 127 maps to must have
// all 64.
TEST(Assets, GlyphSheet) {
    SDL_Surface* s = load("font.png");
    // ASSERT leaves the test at once, so the null surface is not used below.
    ASSERT_NE(s, nullptr) << IMG_GetError();
    EXPECT_GE(s->w, glyphs::kSheetWidth);
    EXPECT_GE(s->h, glyphs::kCell);
    for (int cell = 0; cell < glyphs::kSheetWidth; cell += glyphs::kCell) {
        int clear = 0;
        for (int y = 0; y < glyphs::kCell; ++y)
            for (int x = 0; x < glyphs::kCell; ++x) clear += isMagenta(s, cell + x, y);
        bool used = false;
        for (int c = 1; c < 128; ++c) used |= glyphs::offset(c) == cell;
        if (used) {
            EXPECT_GT(clear, 8) << "cell " << cell;
            EXPECT_LT(clear, 60) << "cell " << cell;
        } else {
            EXPECT_EQ(clear, 64) << "cell " << cell << " belongs to no character";
        }
    }
    SDL_FreeSurface(s);
}

TEST(Assets, SkinFramesTheLcdArea) {
    SDL_Surface* s = SDL_LoadBMP((std::string(VMU_RUN_DIR) + "/vmu-dingoo.bmp").c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, 320);
    EXPECT_EQ(s->h, 240);
    Uint8 r, g, b;
    // The steps of 79 and 95 visit just the four corners, x 36 and 131, y 85 and 164, of a 96x80
    // area.
    for (int y = 85; y < 165; y += 79) {
        for (int x = 36; x < 132; x += 95) {
            rgbAt(s, x, y, r, g, b);
            EXPECT_EQ(r, 87);
            EXPECT_EQ(g, 137);
            EXPECT_EQ(b, 117);
        }
    }
    rgbAt(s, 35, 84, r, g, b);  // the frame just outside differs
    EXPECT_FALSE(r == 87 && g == 137 && b == 117);
    SDL_FreeSurface(s);
}

TEST(Assets, BackgroundKeepsTheListAreaPlain) {
    SDL_Surface* s = load("background.png");
    ASSERT_NE(s, nullptr) << IMG_GetError();
    EXPECT_EQ(s->w, 320);
    EXPECT_EQ(s->h, 240);
    const Uint32 plain = pixelAt(s, 175, 67);
    int other = 0;
    // Raw pixel values can be compared because both come from the same surface. The area covers
    // the arrow, which the menu tests expect from x 175, and the text from x 195.
    for (int y = 62; y < 212; ++y)
        for (int x = 172; x < 320; ++x) other += pixelAt(s, x, y) != plain;
    EXPECT_EQ(other, 0);
    SDL_FreeSurface(s);
}

TEST(Assets, ArrowOnMagentaAndSplash) {
    SDL_Surface* a = load("arrow.png");
    ASSERT_NE(a, nullptr) << IMG_GetError();
    // An arrow drawn at x 175 and 20 wide ends at 194, just short of the text.
    EXPECT_LE(a->w, 20);
    EXPECT_LE(a->h, 16);
    EXPECT_TRUE(isMagenta(a, a->w - 1, 0));
    // For a 16x12 arrow this is the dot at (8, 8), which must be part of the shape.
    EXPECT_FALSE(isMagenta(a, a->w / 2, a->h * 2 / 3));
    SDL_FreeSurface(a);

    SDL_Surface* s = load("tarmo-splash.png");
    ASSERT_NE(s, nullptr) << IMG_GetError();
    EXPECT_EQ(s->w, 320);
    EXPECT_EQ(s->h, 240);
    SDL_FreeSurface(s);
}

}  // namespace
