// Launching a game: the skin, the blank LCD and the audio device, on the program's own screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "dingoo.h"
#include "sdlwrapper.h"

// The launch's calls are wrapped at link time (C++ ones by their mangled names): record the
// ones that reach the program's screen, then do the real thing.
std::vector<std::string> launch_calls;
extern "C" {
// The linker binds each __real_ name to the wrapped function and sends the program's calls to the
// __wrap_ one. C linkage keeps the names as spelled, so the C++ mangling is written out by hand
// and must follow any change of signature: in _Z11launch_gamePKcS0_, S0_ repeats the const char*
// before it.
int __real_SDL_UpperBlit(SDL_Surface* src, SDL_Rect* sr, SDL_Surface* dst, SDL_Rect* dr);
int __real_SDL_Flip(SDL_Surface* s);
int __real_SDL_FillRect(SDL_Surface* dst, SDL_Rect* r, Uint32 colour);
void __real__Z12init_coloursv();
void __real__Z10init_soundv();
int __real__Z11launch_gamePKcS0_(const char* game, const char* bios);

// SDL_BlitSurface is a macro for this function, so this is the symbol to wrap. Blits to other
// surfaces pass through unlogged.
int __wrap_SDL_UpperBlit(SDL_Surface* src, SDL_Rect* sr, SDL_Surface* dst, SDL_Rect* dr) {
    if (dst == screen) launch_calls.push_back(sr || dr ? "blit part" : "blit");
    return __real_SDL_UpperBlit(src, sr, dst, dr);
}
int __wrap_SDL_Flip(SDL_Surface* s) {
    if (s == screen) launch_calls.push_back("flip");
    return __real_SDL_Flip(s);
}
int __wrap_SDL_FillRect(SDL_Surface* dst, SDL_Rect* r, Uint32 colour) {
    if (dst == screen) {
        // Logged before the real call, because the library may clip the caller's rectangle in
        // place. The " bg" mark compares with bg as it is at that moment, so the LCD fill earns it
        // only if it uses the current background colour.
        launch_calls.push_back(r ? "fill " + std::to_string(r->x) + "," + std::to_string(r->y) +
                                       " " + std::to_string(r->w) + "x" + std::to_string(r->h) +
                                       (colour == bg ? " bg" : "")
                                 : "fill all");
    }
    return __real_SDL_FillRect(dst, r, colour);
}
void __wrap__Z12init_coloursv() {
    launch_calls.push_back("colours");
    __real__Z12init_coloursv();
}
void __wrap__Z10init_soundv() {
    launch_calls.push_back("sound");
    __real__Z10init_soundv();
}
int __wrap__Z11launch_gamePKcS0_(const char* game, const char* bios) {
    launch_calls.push_back(std::string("game ") + (game ? game : "null") +
                           (bios ? " bios " + std::string(bios) : ""));
    return __real__Z11launch_gamePKcS0_(game, bios);
}
}

namespace {

// The program's screen is opened once for the suite, while each test gets its own temporary
// working directory, where a launch looks for vmu-dingoo.bmp. A test chooses between skin and no
// skin by writing that file or not.
class Launch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Keeps what the start prints out of the test output until the end of this function.
        Capture out(1);
        init_screen();  // exits on failure
    }
    void SetUp() override {
        char tmpl[] = "/tmp/vmu-launch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // mkdtemp fills in the X's in place, so the name is copied only afterwards.
        dir_ = tmpl;
        ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(cwd_), 0);
        // rmdir removes only an empty directory, so the skin goes first; a test without one makes
        // this a harmless failure.
        std::remove((dir_ + "/vmu-dingoo.bmp").c_str());
        rmdir(dir_.c_str());
    }
    static Uint16 at(SDL_Surface* s, int x, int y) {
        // pitch is in bytes and may exceed the row's pixels, so the row is found bytewise and only
        // then read as 16-bit pixels.
        void* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
        return static_cast<Uint16*>(row)[x];
    }
    // Pixels of the screen that differ from `want`, inside (lcd) or outside the LCD area.
    static int count_not(Uint16 want, bool lcd) {
        int n = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                // The LCD is 96 x 80 dots of screen at 36,85, so its right and bottom limits, 132
                // and 165, are already outside.
                const bool in = x >= 36 && x < 132 && y >= 85 && y < 165;
                if (in == lcd && at(screen, x, y) != want) ++n;
            }
        }
        return n;
    }
    // The named game does not exist in the fresh directory, so the launch does its drawing and
    // audio start and then returns. The result is what it wrote to standard error.
    static std::string launch() {
        Capture err(2);
        dingoo_vms("no-such-game.vms");
        return err.text();
    }
    std::string dir_;
    char cwd_[4096];
};

TEST_F(Launch, DrawsTheSkinAndABlankLcd) {
    SDL_Surface* skin = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 24, 0, 0, 0, 0);
    SDL_FillRect(skin, nullptr, SDL_MapRGB(skin->format, 200, 16, 8));
    ASSERT_EQ(SDL_SaveBMP(skin, "vmu-dingoo.bmp"), 0);
    SDL_FreeSurface(skin);

    launch();
    // Mapped through the screen's own format, so the expected value is rounded the way the blit
    // rounds the 24-bit skin.
    const Uint16 red = static_cast<Uint16>(SDL_MapRGB(screen->format, 200, 16, 8));
    EXPECT_EQ(count_not(red, false), 0);
    EXPECT_EQ(bg, SDL_MapRGB(screen->format, 87, 137, 117) & 0xFFFF);
    EXPECT_EQ(fg, SDL_MapRGB(screen->format, 71, 19, 120) & 0xFFFF);
    EXPECT_EQ(count_not(bg, true), 0);
    // Presented: the display shows the screen 40 pixels in.
    SDL_Surface* display = sdlwrapper::display();
    // Column 76 is the first of the LCD and 75 the last of the skin, so an offset wrong by one
    // pixel fails one of the two checks.
    EXPECT_EQ(at(display, 40 + 36, 85), bg);
    EXPECT_EQ(at(display, 40 + 35, 85), red);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "audio is opened at the first launch";
}

TEST_F(Launch, MissingSkinLeavesTheMenuAroundTheLcd) {
    // A colour the launch does not draw with, so each pixel it paints outside the LCD is counted.
    const Uint16 grey = static_cast<Uint16>(SDL_MapRGB(screen->format, 90, 90, 90));
    SDL_FillRect(screen, nullptr, grey);
    const std::string err = launch();
    EXPECT_EQ(err.find("vmu-dingoo"), std::string::npos) << err;
    EXPECT_EQ(count_not(grey, false), 0);
    EXPECT_EQ(count_not(bg, true), 0);
}

// The skin is presented before the colours are set, and the blank LCD before audio opens and
// the game starts; without a skin the screen is presented all the same.
TEST_F(Launch, CallOrder) {
    for (bool with_skin : {true, false}) {
        SCOPED_TRACE(with_skin ? "skin" : "no skin");
        if (with_skin) {
            // Size does not matter here, since only the calls are compared and not the pixels.
            SDL_Surface* skin = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 24, 0, 0, 0, 0);
            ASSERT_EQ(SDL_SaveBMP(skin, "vmu-dingoo.bmp"), 0);
            SDL_FreeSurface(skin);
        } else {
            // Both rounds share one directory, so the first round's skin must go.
            std::remove("vmu-dingoo.bmp");
        }
        // The log is global and still holds the calls of earlier tests.
        launch_calls.clear();
        launch();
        std::vector<std::string> want = {"flip", "colours", "fill 36,85 96x80 bg",
                                         "flip", "sound",   "game no-such-game.vms"};
        // The skin adds a single whole-surface blit in front; everything after it stays the same.
        if (with_skin) want.insert(want.begin(), "blit");
        EXPECT_EQ(launch_calls, want);
    }
}

TEST_F(Launch, DrainThrowsAwayQueuedEvents) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SDL_PushEvent(&e), 0);
    drain_events();
    // Collects anything the driver still holds, so the peek below, which removes nothing, sees
    // every event left.
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 0);
}

}  // namespace
