// The program draws on a 320x240 screen; the console's display runs at 400x240x16. These three
// functions, exported under the library's own names, hand the program an off-screen surface
// and copy it centred onto the display at each flip. Calls from other libraries land here too:
// every surface but the off-screen one passes straight through.
//
// On a desktop the display can be shown larger (each pixel an N x N block), in a window of any
// size or full screen (the largest whole scale that fits, centred on black), or the LCD alone;
// with scale 1 in a window of the display's size nothing differs from the console.
#pragma once

#include <SDL/SDL.h>

#include <string>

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

// Taken by the next SDL_SetVideoMode: scale 1 to MAX_SCALE (others count as 1), full screen,
// and the LCD alone filling the window in a game.
void configure(int scale, bool fullscreen, bool lcd_view = false);
int scale();
bool fullscreen();
// The desktop's size, once the video subsystem is up; false when the driver does not say.
bool screen_size(int* w, int* h);
// The largest scale at which the display fits w x h (at least 1).
int largest_scale(int w, int h);
// The window was resized to w x h: the picture follows at the largest whole scale, centred.
void resize(int w, int h);
// A game starts or ends: the LCD view applies only in one.
void set_game(bool game);
// The LCD view on or off; its new state.
bool toggle_view();
// Messages over the picture, in the menu's font (a glyph sheet with magenta clear, drawn by
// the menu's drawText, which the wrapper does not link): text
// (lines broken at '\n' and at the window's width) for ms milliseconds, 0 until replaced; ""
// takes it away. tick() takes it away once its time is up.
using TextFn = void (*)(SDL_Surface* font, SDL_Surface* dst, int x, int y, const char* text);
void set_font(SDL_Surface* font, TextFn draw);
void show_message(const std::string& text, int ms);
void tick();
// In a game, the program's LCD (rectangle `area` of its picture) can be painted straight onto
// the display at the scale it is shown, instead of enlarged with the rest: paint draws it with
// its top left at (x, y), at `scale` times the picture's size, and returns false to leave the
// enlarged picture as it is. Null: enlarged as the rest.
using LcdPaintFn = bool (*)(SDL_Surface* display, int x, int y, int scale);
void set_lcd_painter(const SDL_Rect& area, LcdPaintFn paint);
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
