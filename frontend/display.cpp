// What the front end asks of the display when the video-mode wrapper is not linked in (the
// front-end tests): the library's own screen, shown the plain way. The wrapper's strong
// definitions replace these in the program.
#include "sdlwrapper.h"

namespace sdlwrapper {

__attribute__((weak)) void present(const SDL_Rect& r) {
    if (SDL_Surface* s = SDL_GetVideoSurface())
        SDL_UpdateRect(s, r.x, r.y, static_cast<Uint32>(r.w), static_cast<Uint32>(r.h));
}

__attribute__((weak)) bool toggle_fullscreen() {
    SDL_Surface* s = SDL_GetVideoSurface();
    return s && SDL_WM_ToggleFullScreen(s);
}

__attribute__((weak)) void configure(int, bool, bool) {}
__attribute__((weak)) void resize(int, int) {}
__attribute__((weak)) void set_game(bool) {}
__attribute__((weak)) bool toggle_view() {
    return false;
}
__attribute__((weak)) bool screen_size(int*, int*) {
    return false;
}
__attribute__((weak)) int largest_scale(int, int) {
    return 1;
}
__attribute__((weak)) void set_font(SDL_Surface*, TextFn) {}
__attribute__((weak)) void show_message(const std::string&, int) {}
__attribute__((weak)) void tick() {}
__attribute__((weak)) void set_lcd_painter(const SDL_Rect&, LcdPaintFn) {}

}  // namespace sdlwrapper
