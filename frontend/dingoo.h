// The SDL front end: screen, LCD colours, input, sound and the game launch.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>

extern SDL_Surface* screen;  // 320x240x16, set once at start
extern uint16_t fg, bg;      // lit and unlit LCD dots, in the screen's format

void putpixel(int x, int y, uint32_t pixel);
int dingoo_vms(const char* path);
