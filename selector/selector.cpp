// Placeholder menu: leaves at once.
#include "selector.h"

char nombreRom[256];

char* selector() { return nullptr; }
void drawSprite(SDL_Surface*, SDL_Surface*, Sint16, Sint16, Sint16, Sint16, Uint16, Uint16) {}
void drawText(SDL_Surface*, SDL_Surface*, int, int, const char*) {}
