// The host screen and the LCD drawn on it at twice its size.
#include "screen.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control.h"
#include "cpu.h"
#include "host.h"
#include "lcdcolours.h"
#include "sdlwrapper.h"
#include "settings.h"

SDL_Surface* screen = nullptr;
uint16_t fg = 0, bg = 0;

bool display_available() {
    // Without a display the library falls back to drawing text art in the terminal, which
    // nobody asked for; a driver named in SDL_VIDEODRIVER is the user's own choice, and a
    // framebuffer (the handheld's, or a desktop's console) is a display.
    char driver[32] = "";
    const bool up = SDL_WasInit(SDL_INIT_VIDEO) && SDL_VideoDriverName(driver, sizeof driver);
    const bool text_art =
        up && (std::strcmp(driver, "caca") == 0 || std::strcmp(driver, "aalib") == 0);
    if (std::getenv("SDL_VIDEODRIVER") ||
        (!text_art && (up || std::getenv("DISPLAY") || access("/dev/fb0", R_OK | W_OK) == 0)))
        return true;
    std::fprintf(stderr,
                 "vmu: no display to open (DISPLAY is not set, and there is no framebuffer); "
                 "run it on a desktop, or choose a video driver with SDL_VIDEODRIVER\n");
    return false;
}

namespace lcdview {
std::string mode;
bool smooth = false;
bool dots = false;
LcdColours colours = lcd_colours(LCD_PALETTES[0]);
}  // namespace lcdview

namespace {
uint32_t shade_px[256];  // each shade in the screen's format
LcdFrame painted;        // the shades on the screen now (sharp: 0 and 255)
}  // namespace

void init_screen() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "Unable to start the SDL video subsystem: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::atexit(SDL_Quit);
    if (!display_available()) std::exit(1);
    // The library turns SIGINT and SIGTERM into quit events, but nothing here reads those (a
    // game never takes events, the menu only key presses), so the program could not be
    // stopped by either signal. Give them back their usual effect.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    SDL_WM_SetCaption("vmu", "vmu");
    // The icon must be set before the window opens; without its picture the window has none.
    if (SDL_Surface* icon = SDL_LoadBMP(data_file("vmu-icon.bmp").c_str())) {
        SDL_SetColorKey(icon, SDL_SRCCOLORKEY, SDL_MapRGB(icon->format, 255, 0, 255));
        SDL_WM_SetIcon(icon, nullptr);
        SDL_FreeSurface(icon);
    }
    screen = SDL_SetVideoMode(320, 240, 16, SDL_ANYFORMAT);
    if (!screen) {
        std::fprintf(stderr, "Unable to open the 320x240 16-bit screen: %s\n", SDL_GetError());
        std::exit(1);
    }
    SDL_ShowCursor(0);
}

void choose_lcd(bool hardware) {
    lcdview::smooth = smooth_lcd(lcdview::mode, hardware);
    hooks.lcd_shades = lcdview::smooth;
}

void init_colours() {
    for (int s = 0; s < 256; s++) {
        const Rgb& c = lcdview::colours.flat[s];
        shade_px[s] = SDL_MapRGB(screen->format, c.r, c.g, c.b);
    }
    fg = static_cast<uint16_t>(shade_px[255]);
    bg = static_cast<uint16_t>(shade_px[0]);
}

void putpixel(int x, int y, uint32_t pixel) {
    if (x < 0 || y < 0 || x >= screen->w || y >= screen->h) return;
    const int bpp = screen->format->BytesPerPixel;
    // Surface rows start aligned (the library keeps the pitch a multiple of 4) and pixels are
    // bpp wide, so the word stores are aligned.
    void* row = static_cast<Uint8*>(screen->pixels) + y * screen->pitch;
    Uint8* p = static_cast<Uint8*>(row) + x * bpp;
    switch (bpp) {
        case 1: *p = static_cast<Uint8>(pixel); break;
        case 2: static_cast<Uint16*>(row)[x] = static_cast<Uint16>(pixel); break;
        case 3:
            p[0] = static_cast<Uint8>(pixel);
            p[1] = static_cast<Uint8>(pixel >> 8);
            p[2] = static_cast<Uint8>(pixel >> 16);
            break;
        case 4: static_cast<Uint32*>(row)[x] = pixel; break;
        default: break;
    }
}

namespace {

void put_dot(int x, int y, uint32_t colour) {
    const int hx = LCD_X + 2 * x;
    const int hy = LCD_Y + 2 * y;
    putpixel(hx, hy, colour);
    putpixel(hx + 1, hy, colour);
    putpixel(hx, hy + 1, colour);
    putpixel(hx + 1, hy + 1, colour);
}

}  // namespace

void vmputpixel(int x, int y, int value) {
    if (lcdview::smooth) return;  // show_shades draws
    if (x < 0 || y < 0 || x >= LCD_W || y >= LCD_H) return;
    painted.shade[y][x] = (value & 1) ? 255 : 0;
    put_dot(x, y, (value & 1) ? fg : bg);
}

void blank_lcd() {
    SDL_Rect lcd = {LCD_X, LCD_Y, LCD_AREA_W, LCD_AREA_H};
    SDL_FillRect(screen, &lcd, bg);
    std::memset(painted.shade, 0, sizeof painted.shade);
}

const LcdFrame& lcd_shown() {
    return painted;
}

namespace {

// The LCD painted onto the display at its scale there, each dot 2 * scale pixels: the dot look
// where a dot is large enough for it. The display is 16-bit (the wrapper asks for it), in the
// library's usual 5-6-5; in another format the enlarged picture stays.
bool paint_dots(SDL_Surface* display, int x, int y, int scale) {
    const int dot = 2 * scale;
    const SDL_PixelFormat* f = display->format;
    if (dot < LCD_DOTS_MIN_SCALE || f->BytesPerPixel != 2 || f->Rmask != 0xF800 ||
        f->Gmask != 0x07E0 || f->Bmask != 0x001F)
        return false;
    if (x < 0 || y < 0 || x + LCD_W * dot > display->w || y + LCD_H * dot > display->h)
        return false;
    // Rows start aligned (the library keeps the pitch even), so 16-bit stores are aligned.
    void* row = static_cast<Uint8*>(display->pixels) + y * display->pitch;
    paint_lcd_rgb565(painted, lcdview::colours, dot, true, static_cast<uint16_t*>(row) + x,
                     static_cast<size_t>(display->pitch / 2));
    return true;
}

}  // namespace

void use_dot_look() {
    sdlwrapper::set_lcd_painter(SDL_Rect{LCD_X, LCD_Y, LCD_AREA_W, LCD_AREA_H},
                                lcdview::dots ? paint_dots : nullptr);
}

void show_shades(bool all) {
    if (!lcdview::smooth) return;
    if (!lcd_shade_frame() && !all) return;
    bool drawn = false;
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) {
            const uint8_t s = vm.shades.shade[y][x];
            if (!all && s == painted.shade[y][x]) continue;
            painted.shade[y][x] = s;
            put_dot(x, y, shade_px[s]);
            drawn = true;
        }
    if (drawn) show_lcd();
}

void redrawlcd() {
    // Smooth, the core's refresh drew nothing here (show_shades draws, and shows what it drew).
    if (lcdview::smooth) return;
    show_lcd();
}

void show_lcd() {
    // Only the LCD changed: copying and showing its rectangle is a fraction of a whole flip.
    // In fast forward the screen is shown some 60 times a second at most.
    static uint32_t last = 0;
    const uint32_t now = SDL_GetTicks();
    if (control::fast() && now - last < 16) return;
    last = now;
    sdlwrapper::present(SDL_Rect{LCD_X, LCD_Y, LCD_AREA_W, LCD_AREA_H});
}
