// The video-mode wrapper: a 400x240 display behind the program's 320x240 screen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "sdlwrapper.h"

namespace {

// SDL is started once for the whole suite, while SetUp asks for a new mode before each test, so a
// test may resize or release the surfaces without spoiling the next one.
class Wrapper : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        // The capture must stand before the call, because said_ is compared with the line printed
        // while the mode is set.
        Capture out(1);
        screen_ = SDL_SetVideoMode(320, 240, 16, SDL_ANYFORMAT);
        said_ = out.text();
        ASSERT_NE(screen_, nullptr) << SDL_GetError();
        display_ = sdlwrapper::display();
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        // A test may have freed the screen itself; offscreen() is then null, and freeing screen_
        // here instead would release it twice.
        if (sdlwrapper::offscreen()) SDL_FreeSurface(sdlwrapper::offscreen());
    }

    // A surface in the display's own format, each pixel a distinct non-zero value.
    SDL_Surface* patterned(int w, int h) {
        const SDL_PixelFormat* f = display_->format;
        SDL_Surface* s =
            SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixel(s, x, y) = pattern(x, y);
        return s;
    }
    // A step right adds 1 and a step down adds 509, so a picture off by one pixel or row shows:
    // (0, 0) gives 1, (1, 0) gives 2 and (0, 1) gives 510. Sums past 65535 wrap in the cast: (0,
    // 129) gives 65662, kept as 126.
    static Uint16 pattern(int x, int y) { return static_cast<Uint16>(1 + x + 509 * y); }
    static Uint16& pixel(SDL_Surface* s, int x, int y) {
        // The pitch counts bytes and may exceed two per pixel, so the row is found with a byte
        // pointer before x indexes 16-bit pixels.
        void* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
        return static_cast<Uint16*>(row)[x];
    }
    void clear_display() { SDL_FillRect(display_, nullptr, 0); }

    // After a flip of a w x h pattern: the display shows it with its top-left at (dx, dy),
    // clipped, and 0 everywhere else.
    void expect_placed(int w, int h, int dx, int dy) {
        int wrong = 0;
        for (int y = 0; y < display_->h; ++y) {
            for (int x = 0; x < display_->w; ++x) {
                // Goes back from the display to the picture: with dx = -40, display column 0 shows
                // picture column 40.
                const int sx = x - dx, sy = y - dy;
                const bool inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
                const Uint16 want = inside ? pattern(sx, sy) : 0;
                // The right side of && runs just for a mismatch, so wrong counts them all while
                // the log shows no more than five.
                if (pixel(display_, x, y) != want && wrong++ < 5)
                    ADD_FAILURE() << "display (" << x << "," << y << ") is "
                                  << pixel(display_, x, y) << ", want " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    SDL_Surface* screen_ = nullptr;
    // This is the library's own video surface, which SDL releases itself; the fixture never frees
    // it.
    SDL_Surface* display_ = nullptr;
    std::string said_;
};

TEST_F(Wrapper, SetVideoModeGivesAnOffscreenSurfaceOfTheAskedSize) {
    EXPECT_EQ(said_, "Wrapper SDL_SetVideoMode!\n");
    EXPECT_EQ(display_, SDL_GetVideoSurface()) << "the real mode is the library's screen";
    EXPECT_EQ(display_->w, 400);
    EXPECT_EQ(display_->h, 240);
    EXPECT_EQ(display_->format->BitsPerPixel, 16);
    EXPECT_EQ(screen_, sdlwrapper::offscreen());
    EXPECT_NE(screen_, display_);
    EXPECT_EQ(screen_->w, 320);
    EXPECT_EQ(screen_->h, 240);
    EXPECT_EQ(screen_->format->BitsPerPixel, 16);
    // A surface in system memory has pixels that can be written without locking, as these tests
    // do.
    EXPECT_EQ(screen_->flags & SDL_HWSURFACE, 0u);
}

TEST_F(Wrapper, TheProgramsScreenLandsCentred) {
    const SDL_PixelFormat* a = screen_->format;
    const SDL_PixelFormat* b = display_->format;
    // With other masks a flip would have to convert the colours, and equal pictures would differ
    // as raw values.
    ASSERT_TRUE(a->Rmask == b->Rmask && a->Gmask == b->Gmask && a->Bmask == b->Bmask)
        << "the pattern compares raw pixels";
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) pixel(screen_, x, y) = pattern(x, y);
    clear_display();
    EXPECT_EQ(SDL_Flip(screen_), 0);
    expect_placed(320, 240, 40, 0);
}

TEST_F(Wrapper, OtherSizesAreCentredAndClipped) {
    // The offsets are half the difference in size: (400 - 480) / 2 = -40 and (240 - 272) / 2 =
    // -16, where the picture's edges are cut off. An odd difference rounds down: (400 - 11) / 2
    // gives 194.
    const struct {
        int w, h, dx, dy;
    } cases[] = {{400, 240, 0, 0}, {480, 272, -40, -16}, {11, 7, 194, 116}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        SDL_Surface* s = patterned(c.w, c.h);
        clear_display();
        EXPECT_EQ(SDL_Flip(s), 0);
        expect_placed(c.w, c.h, c.dx, c.dy);
        SDL_FreeSurface(s);
    }
}

TEST_F(Wrapper, ReleasingAPictureLeavesTheDisplayAlone) {
    SDL_Surface* picture = patterned(320, 240);
    clear_display();
    SDL_Flip(picture);
    SDL_FreeSurface(picture);
    EXPECT_EQ(sdlwrapper::display(), display_);
    EXPECT_EQ(sdlwrapper::offscreen(), screen_);
    expect_placed(320, 240, 40, 0);
}

TEST_F(Wrapper, ReleasingTheScreenReleasesTheDisplay) {
    SDL_FreeSurface(screen_);
    EXPECT_EQ(sdlwrapper::offscreen(), nullptr);
    EXPECT_EQ(sdlwrapper::display(), nullptr);
    // With no display of ours, flips pass straight to the library.
    SDL_Surface* picture = patterned(400, 240);
    clear_display();
    // Pattern (0, 0) is 1 and this picture is as large as the display, so a copy made by the
    // wrapper would change the corner from 0.
    SDL_Flip(picture);
    EXPECT_EQ(pixel(display_, 0, 0), 0);
    SDL_FreeSurface(picture);
}

TEST_F(Wrapper, FlippingTheDisplayItselfPassesThrough) {
    clear_display();
    pixel(display_, 3, 4) = 77;
    EXPECT_EQ(SDL_Flip(display_), 0);
    EXPECT_EQ(pixel(display_, 3, 4), 77);
}

// A window resized below the display's size (nothing stops a user dragging it so) shows the
// display's middle at scale 1, and nothing is drawn past the window's edges.
TEST_F(Wrapper, AWindowSmallerThanTheDisplayShowsItsMiddle) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) pixel(screen_, x, y) = pattern(x, y);
    // Here the offset is the part of the 400x240 display cut off at the left and top: a window of
    // 200x100 begins at ((400 - 200) / 2, (240 - 100) / 2) = (100, 70).
    const struct {
        int w, h, dx, dy;  // the window, and the display's pixel at its top left
    } cases[] = {{200, 100, 100, 70}, {399, 240, 0, 0}, {400, 7, 0, 116}, {1, 1, 199, 119}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        sdlwrapper::resize(c.w, c.h);
        // Asked for again after each resize, since setting a mode may replace the surface and
        // leave display_ stale.
        SDL_Surface* d = sdlwrapper::display();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->w, c.w);
        ASSERT_EQ(d->h, c.h);
        SDL_Flip(screen_);
        for (int y : {0, c.h - 1})
            for (int x : {0, c.w - 1}) {
                // The screen begins at display column 40, so the 200x100 window's top left shows
                // screen pixel (60, 70). The 399-wide window starts at -40, in the border, where 0
                // is expected. Rows need no such test, as both heights are 240.
                const int sx = c.dx + x - 40, sy = c.dy + y;  // in the program's screen
                const Uint16 want = sx >= 0 && sx < 320 ? pattern(sx, sy) : 0;
                EXPECT_EQ(pixel(d, x, y), want) << x << "," << y;
            }
        // The window's middle goes in and the screen's pixel comes out in the same variables:
        // (100, 50) in the 200x100 window becomes (160, 120).
        int px = c.w / 2, py = c.h / 2;
        ASSERT_TRUE(sdlwrapper::to_picture(&px, &py));
        EXPECT_EQ(px, c.dx + c.w / 2 - 40);
        EXPECT_EQ(py, c.dy + c.h / 2);
    }
}

// The exported names are what every loaded library binds to; the library's own are next.
TEST_F(Wrapper, DynamicLinkerBindsTheNamesToTheWrapper) {
    const struct {
        const char* name;
        void* ours;
    } names[] = {{"SDL_SetVideoMode", reinterpret_cast<void*>(&SDL_SetVideoMode)},
                 {"SDL_Flip", reinterpret_cast<void*>(&SDL_Flip)},
                 {"SDL_FreeSurface", reinterpret_cast<void*>(&SDL_FreeSurface)}};
    // RTLD_NOLOAD gives a handle only if the library is loaded already, so the test cannot pass by
    // bringing in a copy of its own. The handle still counts as a reference, hence the dlclose.
    void* sdl = dlopen("libSDL-1.2.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(sdl, nullptr);
    for (const auto& n : names) {
        // RTLD_DEFAULT searches in the order used for binding, the program first; a lookup through
        // the handle starts at the library and finds its own function.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, n.name), n.ours) << n.name;
        void* library = dlsym(sdl, n.name);
        EXPECT_NE(library, nullptr) << n.name;
        EXPECT_NE(library, n.ours) << n.name;
    }
    dlclose(sdl);
}

}  // namespace
