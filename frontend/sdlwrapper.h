// The program draws on a 320x240 screen; the console's display runs at 400x240x16. These three
// functions, exported under the library's own names, hand the program an off-screen surface
// and copy it centred onto the display at each flip. Calls from other libraries land here too:
// every surface but the off-screen one passes straight through.
//
// On a desktop the display can be shown larger (each pixel an N x N block) and full screen;
// with the defaults (scale 1, windowed) nothing differs from the console.
#pragma once

#include <SDL/SDL.h>

// SDL_SetVideoMode, SDL_Flip and SDL_FreeSurface are defined in sdlwrapper.cpp with the
// library's declarations.

namespace sdlwrapper {

constexpr int DISPLAY_W = 400;
constexpr int DISPLAY_H = 240;
constexpr int MAX_SCALE = 8;

// The real display surface, null before a successful SDL_SetVideoMode and after the
// off-screen surface is released.
SDL_Surface* display();
// The off-screen surface handed to the program.
SDL_Surface* offscreen();

// Taken by the next SDL_SetVideoMode: scale 1 to MAX_SCALE (others count as 1), full screen.
void configure(int scale, bool fullscreen);
int scale();
bool fullscreen();
// Copies only rectangle r of the off-screen surface to the display and shows that part; what
// a refresh of the LCD uses instead of a whole flip.
void present(const SDL_Rect& r);
// A point of the window (as mouse events give it) as a point of the program's 320x240
// picture; false when it lies outside the picture.
bool to_picture(int* x, int* y);
// Between window and full screen; the whole screen is shown again. False when the mode could
// not change (the old one stays).
bool toggle_fullscreen();

}  // namespace sdlwrapper
