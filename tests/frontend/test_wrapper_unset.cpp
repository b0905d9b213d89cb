// Calls that reach the wrapper before any video mode was set go straight to the library.
#include <gtest/gtest.h>

#include "sdlwrapper.h"

namespace {

TEST(WrapperBeforeAnyMode, FlipAndFreePassThrough) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();  // the library's flip needs it
    ASSERT_EQ(sdlwrapper::display(), nullptr);
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 16, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    SDL_Flip(s);  // the library's flip of a surface that is not its screen does nothing
    SDL_FreeSurface(s);
    SDL_FreeSurface(nullptr);
    EXPECT_EQ(sdlwrapper::display(), nullptr);
    EXPECT_EQ(sdlwrapper::offscreen(), nullptr);
    SDL_Quit();
}

}  // namespace
