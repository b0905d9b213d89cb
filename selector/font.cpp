// Bitmap font text: one blit per drawn character, no allocation.
#include "glyphs.h"
#include "selector.h"

void drawSprite(SDL_Surface* src, SDL_Surface* dst, Sint16 sx, Sint16 sy, Sint16 dx, Sint16 dy,
                Uint16 w, Uint16 h) {
    SDL_Rect from{sx, sy, w, h};
    SDL_Rect to{dx, dy, w, h};
    SDL_UpperBlit(src, &from, dst, &to);  // a null surface is refused by the library
}

void drawText(SDL_Surface* font, SDL_Surface* dst, int x, int y, const char* text) {
    constexpr int kMaxChars = 34;
    for (int i = 0; i < kMaxChars && text[i] != 0; ++i, x += glyphs::kCell) {
        // Signed on every host, so bytes 0x80-0xFF never find a glyph.
        const int cell = glyphs::offset(static_cast<signed char>(text[i]));
        if (cell < 0) continue;
        drawSprite(font, dst, static_cast<Sint16>(cell), 0, static_cast<Sint16>(x),
                   static_cast<Sint16>(y), glyphs::kCell, glyphs::kCell);
    }
}
