// The game menu and its bitmap font.
#pragma once

#include <SDL/SDL.h>

extern char nombreRom[256];

// Runs the menu; returns nombreRom when a game was picked, null when the user leaves.
char* selector();

void drawSprite(SDL_Surface* src, SDL_Surface* dst, Sint16 sx, Sint16 sy, Sint16 dx, Sint16 dy,
                Uint16 w, Uint16 h);
void drawText(SDL_Surface* font, SDL_Surface* dst, int x, int y, const char* text);
