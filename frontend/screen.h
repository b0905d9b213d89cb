// The program's screen and the LCD's place and colours on it (screen.cpp).
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <string>

#include "lcdframe.h"
#include "regs.h"

extern SDL_Surface* screen;  // 320x240x16, set once at start
extern uint16_t fg, bg;      // lit and unlit LCD dots, in the screen's format

// Where the LCD area (its dots at scale 2) sits on the screen.
constexpr int LCD_X = 36;
constexpr int LCD_Y = 85;
constexpr int LCD_AREA_W = 2 * LCD_W;
constexpr int LCD_AREA_H = 2 * LCD_H;

// Video subsystem, SDL_Quit at exit, the screen, no cursor. Exits with status 1 and a message
// on standard error when there is no video or no screen: nothing can be drawn without them.
// Whether a display can be opened; says why not on standard error when it cannot (no X
// display, no framebuffer, no driver chosen): the library would draw text art instead.
bool display_available();
void init_screen();
// How the LCD is shown (--lcd, --palette, --dots): the shades or the sharp dots, in colours.
namespace lcdview {
extern std::string mode;  // --lcd or the config file's lcd; empty: the game's machine decides
extern bool smooth;
extern bool dots;  // the dot look, in the window where its dots are large enough and in F12
extern LcdColours colours;
}  // namespace lcdview
// Sharp or smooth for a game about to load on the hardware machine or not (each game plays on
// its own, chosen in the menu): lcdview::smooth, and the core's shades with it.
void choose_lcd(bool hardware);
// fg, bg and every shade of lcdview::colours mapped to the screen's format.
void init_colours();
// With lcdview::dots, the window shows the LCD with the dot look wherever a dot is 3 pixels or
// more (scale 2 and up, or the LCD alone); without, the LCD is enlarged as the rest.
void use_dot_look();
// The host functions of the screen (host.h): the LCD's dots drawn at twice their size, and
// shown.
void vmputpixel(int x, int y, int value);
void redrawlcd();
// The LCD area as drawn, shown (some 60 times a second at most in fast forward).
void show_lcd();
// The LCD area all unlit, as a game starts.
void blank_lcd();
// The LCD's shades as the screen shows them now (sharp: 0 or 255): what F12 pictures keep.
const LcdFrame& lcd_shown();
// Smooth: ends the LCD's frame and draws the dots whose shade changed (all: every dot), then
// shows them. Sharp: nothing.
void show_shades(bool all);
// One pixel, already in the screen's format, straight into its memory; outside: nothing.
void putpixel(int x, int y, uint32_t pixel);

// Where the pictures are: empty for the working directory, else a folder ending in '/'
// (dingoo.cpp).
extern std::string data_dir;
std::string data_file(const char* name);
