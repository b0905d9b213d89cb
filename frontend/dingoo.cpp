// Launching one game: skin, colours, blank LCD, audio, then the machine.
#include "dingoo.h"

#include "cpu.h"

void drain_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}

int dingoo_vms(const char* path) {
    // A missing skin is no reason to refuse the game: the LCD is drawn all the same.
    SDL_RWops* rw = SDL_RWFromFile("vmu-dingoo.bmp", "rb");
    SDL_Surface* skin = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
    if (skin) SDL_UpperBlit(skin, nullptr, screen, nullptr);
    SDL_Flip(screen);
    if (skin) SDL_FreeSurface(skin);
    init_colours();
    SDL_Rect lcd = {LCD_X, LCD_Y, LCD_W, LCD_H};
    SDL_FillRect(screen, &lcd, bg);
    SDL_Flip(screen);
    init_sound();
    do_vmsgame(path, nullptr);
    return 0;
}
