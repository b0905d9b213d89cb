// The LCD's frame buffers: palettes, shades mixed in linear light, the dot look, and the
// frames taken from the core's drawing and from its shades.
#include <gtest/gtest.h>

#include "fakehost.h"
#include "lcdframe.h"

namespace {

// Checks the path from a frame of dot shades to pixels: lcd_colours expands a palette into a table
// indexed by shade, lcd_pixel picks the colour at one position, and the painters fill whole
// buffers in three formats. The last test covers the step before that, filling frames from the
// fake machine's screen memory. It depends on the order in which the cycle count is set, memory is
// written and the shade frame is closed.
bool same(const Rgb& a, const Rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The braces zero the other dots, so the shade at (0, 0) is the only one that differs between
// cases.
LcdFrame one_dot(uint8_t shade) {
    LcdFrame f{};
    f.shade[0][0] = shade;
    return f;
}

TEST(LcdFrame, PalettesByName) {
    EXPECT_STREQ(LCD_PALETTES[0].name, "default");
    EXPECT_TRUE(same(LCD_PALETTES[0].lit, LCD_LIT) && same(LCD_PALETTES[0].unlit, LCD_UNLIT));
    for (const char* n : {"default", "panel", "contrast", "inverted"}) {
        ASSERT_NE(find_lcd_palette(n), nullptr) << n;
        EXPECT_STREQ(find_lcd_palette(n)->name, n);
    }
    // Lookup is case-sensitive and gives null for an unknown name, so a caller must check the
    // result before using it.
    EXPECT_EQ(find_lcd_palette("Default"), nullptr);
    EXPECT_EQ(find_lcd_palette(""), nullptr);
    EXPECT_EQ(lcd_palette_names(), "default, panel, contrast, inverted");
}

// Positions count output pixels, so within the first dot they run from 0 to scale - 1. At scale 12
// with dots, pixel 9 still belongs to the dot and pixel 10 is already gap.
struct PixelCase {
    const char* palette;
    uint8_t shade;
    int scale;
    bool dots;
    int px, py;  // in dot (0, 0)'s square
    Rgb want;
};

const PixelCase pixel_cases[] = {
    {"default", 255, 1, false, 0, 0, LCD_LIT},
    {"default", 0, 1, false, 0, 0, LCD_UNLIT},
    {"default", 255, 4, false, 3, 3, LCD_LIT},
    // Half lit is half the light, not half the code: 0.5 in linear light is 188 in sRGB.
    {"contrast", 128, 1, false, 0, 0, {188, 188, 188}},
    {"inverted", 128, 1, false, 0, 0, {188, 188, 188}},
    {"contrast", 64, 1, false, 0, 0, {225, 225, 225}},
    {"inverted", 255, 1, false, 0, 0, {255, 255, 255}},
    // The dot look: the dot, its gap on the right and below, an unlit dot faintly there.
    {"contrast", 255, 3, true, 0, 0, {0, 0, 0}},
    {"contrast", 255, 3, true, 1, 1, {0, 0, 0}},
    {"contrast", 255, 3, true, 2, 0, {255, 255, 255}},
    {"contrast", 255, 3, true, 0, 2, {255, 255, 255}},
    {"contrast", 0, 3, true, 0, 0, {243, 243, 243}},
    {"contrast", 255, 12, true, 9, 9, {0, 0, 0}},
    {"contrast", 255, 12, true, 10, 0, {255, 255, 255}},
    // Below scale 3 the dot look is flat.
    {"contrast", 255, 2, true, 1, 1, {0, 0, 0}},
    {"contrast", 0, 2, true, 0, 0, {255, 255, 255}},
};

TEST(LcdFrame, PixelsOfEachPaletteShadeAndLook) {
    for (const PixelCase& c : pixel_cases) {
        SCOPED_TRACE(testing::Message()
                     << c.palette << " shade " << int(c.shade) << " scale " << c.scale
                     << (c.dots ? " dots" : "") << " at " << c.px << "," << c.py);
        const LcdColours col = lcd_colours(*find_lcd_palette(c.palette));
        const LcdFrame f = one_dot(c.shade);
        const Rgb& got = lcd_pixel(f, col, c.scale, c.dots, c.px, c.py);
        // One step of slack per channel allows for rounding in the shade mix: 187, 188 and 189 all
        // pass for 188.
        EXPECT_NEAR(got.r, c.want.r, 1);
        EXPECT_NEAR(got.g, c.want.g, 1);
        EXPECT_NEAR(got.b, c.want.b, 1);
    }
}

TEST(LcdFrame, ShadesRunFromUnlitToLitWithoutSteppingBack) {
    for (const LcdPalette& p : LCD_PALETTES) {
        const LcdColours c = lcd_colours(p);
        // The two end shades must equal the palette's colours exactly, with no rounding slack.
        EXPECT_TRUE(same(c.flat[0], p.unlit) && same(c.flat[255], p.lit)) << p.name;
        // Each channel moves one way from unlit to lit.
        for (int s = 1; s < 256; s++) {
            // The direction comes from the end colours, since a channel may rise in one palette
            // and fall in another. Equal neighbours pass, so a channel may stay flat over several
            // shades.
            auto toward = [&](uint8_t a, uint8_t b, uint8_t prev, uint8_t cur) {
                return b >= a ? cur >= prev : cur <= prev;
            };
            ASSERT_TRUE(toward(p.unlit.r, p.lit.r, c.flat[s - 1].r, c.flat[s].r)) << p.name << s;
            ASSERT_TRUE(toward(p.unlit.g, p.lit.g, c.flat[s - 1].g, c.flat[s].g)) << p.name << s;
            ASSERT_TRUE(toward(p.unlit.b, p.lit.b, c.flat[s - 1].b, c.flat[s].b)) << p.name << s;
        }
    }
}

TEST(LcdFrame, BuffersInEachFormat) {
    const LcdColours c = lcd_colours(LCD_PALETTES[0]);
    LcdFrame f{};
    // At scale 2 this dot covers pixels 2 and 3 of rows 0 and 1, which is where the checks below
    // look for the lit colour.
    f.shade[0][1] = 255;
    f.shade[39][47] = 255;
    constexpr int S = 2, W = LCD_W * S, H = LCD_H * S;
    // Each row has three spare pixels filled with a marker, so a painter that ignores the pitch or
    // runs past the row's width shows up.
    std::vector<uint16_t> b16(static_cast<size_t>(W + 3) * H, 0xBEEF);
    paint_lcd_rgb565(f, c, S, false, b16.data(), W + 3);
    EXPECT_EQ(b16[0], lcd_rgb565(LCD_UNLIT));
    EXPECT_EQ(b16[2], lcd_rgb565(LCD_LIT));
    EXPECT_EQ(b16[(W + 3) + 3], lcd_rgb565(LCD_LIT));
    EXPECT_EQ(b16[W], 0xBEEF) << "past a row's end";
    EXPECT_EQ(b16[static_cast<size_t>(H - 1) * (W + 3) + W - 1], lcd_rgb565(LCD_LIT));
    // Red fills the top five bits (31 << 11) and green the middle six (63 << 5).
    EXPECT_EQ(lcd_rgb565({255, 0, 0}), 0xF800);
    EXPECT_EQ(lcd_rgb565({0, 255, 0}), 0x07E0);

    std::vector<uint8_t> rgba(static_cast<size_t>(W) * 4 * H);
    // The pitch here is in bytes, four per pixel, while the 16-bit painter takes its pitch in
    // pixels.
    paint_lcd_rgba(f, c, S, false, rgba.data(), W * 4);
    const uint8_t lit_rgba[4] = {LCD_LIT.r, LCD_LIT.g, LCD_LIT.b, 255};
    // Pixel 2 starts at byte 2 * 4 = 8, and its fourth byte is an opaque alpha. In the three-byte
    // format below the same pixel starts at byte 6.
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 8, rgba.begin() + 12),
              std::vector<uint8_t>(lit_rgba, lit_rgba + 4));
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * 3 * H);
    paint_lcd_rgb(f, c, S, false, rgb.data(), W * 3);
    EXPECT_EQ(rgb[0], LCD_UNLIT.r);
    EXPECT_EQ(rgb[6], LCD_LIT.r);
}

// The 16-bit painter, which the window uses at every refresh, against lcd_pixel: every pixel,
// flat and with the dot look, at the scales where the gap starts, widens, or is absent.
TEST(LcdFrame, Rgb565PixelsAreLcdPixels) {
    const LcdColours c = lcd_colours(*find_lcd_palette("panel"));
    LcdFrame f;
    // The cast wraps modulo 256, so neighbouring dots get clearly different shades: x = 6 gives
    // 222 and x = 7 gives 3 in the top row. A painter that mixes up rows or columns would then not
    // match.
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) f.shade[y][x] = static_cast<uint8_t>(x * 37 + y * 11);
    for (int scale : {1, 2, 3, 6, 11, 12, 16}) {
        for (bool dots : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (dots ? " dots" : ""));
            const int w = LCD_W * scale, h = LCD_H * scale, pitch = w + 5;
            std::vector<uint16_t> b(static_cast<size_t>(pitch) * h, 0xBEEF);
            paint_lcd_rgb565(f, c, scale, dots, b.data(), static_cast<size_t>(pitch));
            int wrong = 0;
            for (int py = 0; py < h; py++)
                for (int px = 0; px < pitch; px++) {
                    // Columns from w up to the pitch are padding and must still hold the marker.
                    const uint16_t want =
                        px < w ? lcd_rgb565(lcd_pixel(f, c, scale, dots, px, py)) : 0xBEEF;
                    // The counter moves only on a mismatch, so it totals all wrong pixels while
                    // only the first three are reported.
                    if (b[static_cast<size_t>(py) * pitch + px] != want && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << px << "," << py;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(LcdFrame, FramesFromTheCoresDrawingAndShades) {
    fake_reset_all();
    hooks.lcd_retained = true;
    hooks.lcd_shades = true;
    // With no response time, a dot's expected shade is simply the share of the frame it was on.
    hooks.lcd_response_us = 0;
    resetcpu();
    writemem(reg::VCCR, 0x80);
    writemem(0x180, 0xC0);
    lcdrefresh();
    LcdFrame sharp, smooth;
    lcd_take(sharp, false);
    EXPECT_EQ(sharp.shade[0][0], 255);
    EXPECT_EQ(sharp.shade[0][1], 255);
    EXPECT_EQ(sharp.shade[0][2], 0);
    // Dot 1 goes out half way through a frame.
    const int32_t start = vm.cyclesum;
    // This call ends the span before start, so the next one measures just the 1000 cycles that
    // follow.
    lcd_shade_frame();
    vm.cyclesum = start + 500;
    // The cycle count is moved first so that the write counts as happening at cycle 500. Going
    // from 0xC0 to 0x80 clears dot 1 and leaves dot 0 lit.
    writemem(0x180, 0x80);
    vm.cyclesum = start + 1000;
    lcd_shade_frame();
    lcd_take(smooth, true);
    EXPECT_EQ(smooth.shade[0][0], 255);
    // On for 500 of 1000 cycles gives 255 / 2 = 127.5, so either rounding is accepted.
    EXPECT_NEAR(smooth.shade[0][1], 128, 1);
    EXPECT_EQ(smooth.shade[0][2], 0);
}

}  // namespace
