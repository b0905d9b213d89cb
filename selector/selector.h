// The game menu and its bitmap font.
#pragma once

#include <SDL/SDL.h>

struct dirent;

extern char nombreRom[4096];  // the games folder ("./roms/") + the picked name as on disk
extern int start;             // 1 until the splash has been shown once in this process

// Runs the menu on screen; returns nombreRom when a game was picked, null when the user leaves.
char* selector(SDL_Surface* screen);

void drawSprite(SDL_Surface* src, SDL_Surface* dst, Sint16 sx, Sint16 sy, Sint16 dx, Sint16 dy,
                Uint16 w, Uint16 h);
void drawText(SDL_Surface* font, SDL_Surface* dst, int x, int y, const char* text);

// Directory filter for scandir: 1 for a game file name of at most 248 characters that fits in
// nombreRom after the games folder, ending ".vms" or ".VMS", or ".bin", ".vmu" (memory cards)
// or ".dci" in any case. A .vmi descriptor beside a .vms is not a game of its own.
int isRom(const struct dirent* entry);
void deleteArray(char slots[][256], int n);
void drawRomNames(SDL_Surface* dst, SDL_Surface* font, char slots[][256], int n);
char* uppercase(const char* s);  // malloc'd copy; the caller frees it
void drawImage(SDL_Surface* dst, SDL_Surface* src, int x, int y);
