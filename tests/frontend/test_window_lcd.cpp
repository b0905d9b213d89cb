// The LCD in the window, through the wrapper as the program has it: flat, or with the dot look
// where a dot is 3 pixels or more, in the chosen palette, with the shown shades.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "capture.h"
#include "cpu.h"
#include "host.h"
#include "screen.h"
#include "sdlwrapper.h"

namespace {

struct Case {
    const char* what;
    int scale;
    bool lcd_alone;  // --view lcd
    bool dots;
    const char* palette;
    bool smooth;
    int dot;     // pixels a dot on the display
    int x0, y0;  // the LCD's top left on the display
    bool look;   // the dot look, not flat squares
};

const Case CASES[] = {
    {"default look at scale 3", 3, false, false, "default", false, 6, 228, 255, false},
    {"dots at scale 1: too small", 1, false, true, "default", false, 2, 76, 85, false},
    {"dots at scale 2", 2, false, true, "default", false, 4, 152, 170, true},
    {"dots at scale 3", 3, false, true, "default", false, 6, 228, 255, true},
    {"dots at scale 3, panel, shades", 3, false, true, "panel", true, 6, 228, 255, true},
    {"flat contrast, shades", 2, false, false, "contrast", true, 4, 152, 170, false},
    {"dots, the LCD alone at scale 1", 1, true, true, "inverted", false, 6, 56, 0, true},
};

class WindowLcd : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        const Case& c = GetParam();
        sdlwrapper::configure(c.scale, false, c.lcd_alone);
        Capture out(1);
        screen = SDL_SetVideoMode(320, 240, 16, SDL_ANYFORMAT);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        display_ = sdlwrapper::display();
        ASSERT_EQ(display_->w, 400 * c.scale);
        lcdview::dots = c.dots;
        lcdview::smooth = c.smooth;
        lcdview::colours = lcd_colours(*find_lcd_palette(c.palette));
        init_colours();
        use_dot_look();
        // The skin: a pattern all over, so that what lies around the LCD can be told.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) putpixel(x, y, skin(x, y));
        blank_lcd();
        SDL_Flip(screen);
        sdlwrapper::set_game(true);
    }
    void TearDown() override {
        sdlwrapper::set_game(false);
        lcdview::dots = false;
        lcdview::smooth = false;
        lcdview::colours = lcd_colours(LCD_PALETTES[0]);
        use_dot_look();
        SDL_FreeSurface(screen);
        screen = nullptr;
        sdlwrapper::configure(1, false, false);
    }

    Uint16 at(int x, int y) const {
        const void* row = static_cast<const Uint8*>(display_->pixels) + y * display_->pitch;
        return static_cast<const Uint16*>(row)[x];
    }
    // Dot (dx, dy)'s pixel (i, j) on the display.
    Uint16 dot_px(int dx, int dy, int i, int j) const {
        const Case& c = GetParam();
        return at(c.x0 + dx * c.dot + i, c.y0 + dy * c.dot + j);
    }
    static Uint16 rgb(const Rgb& k) { return lcd_rgb565(k); }
    static Uint16 skin(int x, int y) { return static_cast<Uint16>(1 + x + 509 * y); }

    SDL_Surface* display_ = nullptr;
};

TEST_P(WindowLcd, ShowsTheLcdAsChosen) {
    const Case& c = GetParam();
    ASSERT_EQ(display_->format->Rmask, 0xF800u) << "the expected pixels are 5-6-5";
    // Dot (0, 0) lit, (1, 0) unlit, (2, 0) half lit when smooth; (47, 39) lit: the far corner.
    LcdFrame want{};
    want.shade[0][0] = want.shade[39][47] = 255;
    if (c.smooth) {
        want.shade[0][2] = 128;
        vm.shades.shade[0][0] = vm.shades.shade[39][47] = 255;
        vm.shades.shade[0][2] = 128;
        show_shades(true);
    } else {
        vmputpixel(0, 0, 1);
        vmputpixel(47, 39, 1);
        redrawlcd();
    }
    const LcdColours& k = lcdview::colours;
    const int last = c.dot - 1;
    if (c.look) {
        EXPECT_EQ(dot_px(0, 0, 0, 0), rgb(k.dot[255])) << "a lit dot";
        EXPECT_EQ(dot_px(0, 0, last, 0), rgb(k.gap)) << "the gap on its right";
        EXPECT_EQ(dot_px(0, 0, 0, last), rgb(k.gap)) << "the gap below";
        EXPECT_EQ(dot_px(1, 0, 1, 1), rgb(k.dot[0])) << "an unlit dot";
        EXPECT_NE(rgb(k.dot[0]), rgb(k.gap)) << "unlit dots faintly visible";
        EXPECT_EQ(dot_px(47, 39, last - 1, last - 1), rgb(k.dot[255])) << "the far corner";
        EXPECT_EQ(dot_px(47, 39, last, last), rgb(k.gap));
    } else {
        EXPECT_EQ(dot_px(0, 0, 0, 0), rgb(k.flat[255])) << "a lit square";
        EXPECT_EQ(dot_px(0, 0, last, last), rgb(k.flat[255]));
        EXPECT_EQ(dot_px(1, 0, 0, 0), rgb(k.flat[0])) << "an unlit square";
        EXPECT_EQ(dot_px(47, 39, last, last), rgb(k.flat[255])) << "the far corner";
    }
    if (c.smooth) {
        EXPECT_EQ(dot_px(2, 0, 0, 0), rgb(c.look ? k.dot[128] : k.flat[128])) << "a grey";
    }
    // Every pixel of the LCD as the frame painter draws it at that size; the skin around it as
    // the picture enlarged.
    int wrong = 0;
    for (int py = 0; py < LCD_H * c.dot; ++py)
        for (int px = 0; px < LCD_W * c.dot; ++px) {
            const Uint16 w = rgb(lcd_pixel(want, k, c.dot, c.dots, px, py));
            if (at(c.x0 + px, c.y0 + py) != w && wrong++ < 5)
                ADD_FAILURE() << "LCD pixel (" << px << ", " << py << ")";
        }
    EXPECT_EQ(wrong, 0);
    if (!c.lcd_alone) {
        const int n = c.scale;
        EXPECT_EQ(at(c.x0 - 1, c.y0), skin(LCD_X - 1, LCD_Y)) << "the skin on the left";
        EXPECT_EQ(at(c.x0, c.y0 + LCD_H * c.dot), skin(LCD_X, LCD_Y + LCD_AREA_H))
            << "the skin below";
        EXPECT_EQ(at(c.x0 - n, c.y0 - n), skin(LCD_X - 1, LCD_Y - 1));
    }
}

// A whole flip (a resize, an expose, the end of a pause) shows the same LCD as its refresh.
TEST_P(WindowLcd, AWholeFlipShowsTheSameLcd) {
    const Case& c = GetParam();
    vmputpixel(5, 7, 1);
    redrawlcd();
    const Uint16 shown = dot_px(5, 7, 0, 0), gap = dot_px(5, 7, c.dot - 1, c.dot - 1);
    SDL_Flip(screen);
    EXPECT_EQ(dot_px(5, 7, 0, 0), shown);
    EXPECT_EQ(dot_px(5, 7, c.dot - 1, c.dot - 1), gap);
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowLcd, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n;
                             for (const char* p = i.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

}  // namespace
