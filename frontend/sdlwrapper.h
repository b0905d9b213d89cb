// The program draws on a 320x240 screen; the console's display runs at 400x240x16. These three
// functions, exported under the library's own names, hand the program an off-screen surface
// and copy it centred onto the display at each flip. Calls from other libraries land here too:
// every surface but the off-screen one passes straight through.
#pragma once

#include <SDL/SDL.h>

// SDL_SetVideoMode, SDL_Flip and SDL_FreeSurface are defined in sdlwrapper.cpp with the
// library's declarations.

namespace sdlwrapper {
// The real display surface, null before a successful SDL_SetVideoMode and after the
// off-screen surface is released.
SDL_Surface* display();
// The off-screen surface handed to the program.
SDL_Surface* offscreen();
}  // namespace sdlwrapper
