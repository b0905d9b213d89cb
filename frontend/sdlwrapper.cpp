// Video-mode wrapper: see sdlwrapper.h.
#include "sdlwrapper.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SetVideoModeFn = SDL_Surface* (*)(int, int, int, Uint32);
using FlipFn = int (*)(SDL_Surface*);
using FreeSurfaceFn = void (*)(SDL_Surface*);

SetVideoModeFn setvideomode = nullptr;
FlipFn flip = nullptr;
FreeSurfaceFn freesurface = nullptr;
SDL_Surface* real = nullptr;
SDL_Surface* virtual_sf = nullptr;
// At a scale above 1: the 400x240 picture in the display's format, enlarged onto `real`.
SDL_Surface* stage = nullptr;

using sdlwrapper::DISPLAY_H;
using sdlwrapper::DISPLAY_W;
constexpr int DISPLAY_BPP = 16;

int want_scale = 1;
bool want_fullscreen = false;
bool lcd_view = false;           // the LCD alone (icons kept) fills the window during a game
bool in_game = false;            // the view applies only then
int screen_w = 0, screen_h = 0;  // the desktop's size, 0 when the driver does not say
// A message over the picture for a while (pause, states, pictures, sound), in the menu's font.
SDL_Surface* osd_font = nullptr;
sdlwrapper::TextFn osd_draw = nullptr;
std::string osd_text;
Uint32 osd_until = 0;  // SDL_GetTicks() at which it goes; 0: stays until replaced
bool osd_shown = false;
// The program's LCD, painted by the program instead of enlarged (its area in the picture).
sdlwrapper::LcdPaintFn lcd_paint = nullptr;
SDL_Rect lcd_area{0, 0, 0, 0};

// What is shown: a rectangle of the 400x240 display, n times as large at (ox, oy) of `real`.
SDL_Rect shown{0, 0, DISPLAY_W, DISPLAY_H};
int n = 1, ox = 0, oy = 0;

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void lookup() {
    setvideomode = next<SetVideoModeFn>("SDL_SetVideoMode");
    flip = next<FlipFn>("SDL_Flip");
    freesurface = next<FreeSurfaceFn>("SDL_FreeSurface");
}

Uint32 mode_flags() {
    return SDL_HWSURFACE | (want_fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
}

// The LCD and its icons in display pixels: the 320x240 picture sits centred in the display,
// the LCD's 96x80 area at (36, 85) of it.
constexpr SDL_Rect LCD_VIEW{40 + 36, 85, 96, 80};

// Scale and place for a surface of w x h: the largest whole scale at which what is shown fits,
// centred; in a window of the view's own size at the wanted scale, exactly that.
void fit(int w, int h) {
    shown = lcd_view && in_game ? LCD_VIEW : SDL_Rect{0, 0, DISPLAY_W, DISPLAY_H};
    // A window smaller than the view (a user can drag it so) shows the view's middle, at scale
    // 1: nothing may be drawn past the window's edges.
    if (w < shown.w) {
        shown.x = static_cast<Sint16>(shown.x + (shown.w - w) / 2);
        shown.w = static_cast<Uint16>(w);
    }
    if (h < shown.h) {
        shown.y = static_cast<Sint16>(shown.y + (shown.h - h) / 2);
        shown.h = static_cast<Uint16>(h);
    }
    n = std::max(1, std::min(w / shown.w, h / shown.h));
    ox = (w - shown.w * n) / 2;
    oy = (h - shown.h * n) / 2;
}

// Whether the display can be copied to `real` as it is (the console's case).
bool plain() {
    return n == 1 && ox == 0 && oy == 0 && shown.w == DISPLAY_W && shown.h == DISPLAY_H;
}

SDL_Surface* picture() {
    return stage ? stage : real;
}

// Nearest neighbour: every pixel of r on the stage becomes an n x n block on the display, at
// its place in what is shown.
template <int B>
void enlarge(const SDL_Rect& r) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        const Uint8* s = static_cast<const Uint8*>(stage->pixels) + y * stage->pitch + r.x * B;
        Uint8* first = static_cast<Uint8*>(real->pixels) + (oy + (y - shown.y) * n) * real->pitch +
                       (ox + (r.x - shown.x) * n) * B;
        Uint8* d = first;
        for (int x = 0; x < r.w; ++x, s += B) {
            for (int k = 0; k < n; ++k, d += B) std::memcpy(d, s, B);
        }
        for (int k = 1; k < n; ++k) {
            std::memcpy(first + k * real->pitch, first, static_cast<size_t>(r.w * n * B));
        }
    }
}

// The part of r that is shown; false when none is.
bool clip_to_shown(SDL_Rect& r) {
    const int x0 = std::max<int>(r.x, shown.x), y0 = std::max<int>(r.y, shown.y);
    const int x1 = std::min<int>(r.x + r.w, shown.x + shown.w);
    const int y1 = std::min<int>(r.y + r.h, shown.y + shown.h);
    if (x1 <= x0 || y1 <= y0) return false;
    r = SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
                 static_cast<Uint16>(y1 - y0)};
    return true;
}

// Enlarges r onto the display; the display's rectangle it drew in *out, when given.
bool enlarge_rect(SDL_Rect r, SDL_Rect* out = nullptr) {
    if (!clip_to_shown(r)) return false;
    if (SDL_MUSTLOCK(real) && SDL_LockSurface(real) < 0) return false;
    switch (real->format->BytesPerPixel) {
        case 1: enlarge<1>(r); break;
        case 2: enlarge<2>(r); break;
        case 3: enlarge<3>(r); break;
        default: enlarge<4>(r); break;
    }
    if (SDL_MUSTLOCK(real)) SDL_UnlockSurface(real);
    if (out)
        *out = SDL_Rect{static_cast<Sint16>(ox + (r.x - shown.x) * n),
                        static_cast<Sint16>(oy + (r.y - shown.y) * n), static_cast<Uint16>(r.w * n),
                        static_cast<Uint16>(r.h * n)};
    return true;
}

// The LCD's area as a rectangle of the 400x240 display.
SDL_Rect lcd_on_display() {
    return SDL_Rect{static_cast<Sint16>((DISPLAY_W - virtual_sf->w) / 2 + lcd_area.x),
                    static_cast<Sint16>((DISPLAY_H - virtual_sf->h) / 2 + lcd_area.y), lcd_area.w,
                    lcd_area.h};
}

bool within(const SDL_Rect& r, const SDL_Rect& in) {
    return r.x >= in.x && r.y >= in.y && r.x + r.w <= in.x + in.w && r.y + r.h <= in.y + in.h;
}

// The program paints the LCD onto the display, where it is shown whole and enlarged; the
// display's rectangle painted in *out. False: the enlarged picture stands.
bool paint_lcd(SDL_Rect* out) {
    if (!lcd_paint || !in_game || !stage || !virtual_sf) return false;
    const SDL_Rect a = lcd_on_display();
    if (!within(a, shown)) return false;
    const int x = ox + (a.x - shown.x) * n, y = oy + (a.y - shown.y) * n;
    if (x < 0 || y < 0 || x + a.w * n > real->w || y + a.h * n > real->h) return false;
    if (SDL_MUSTLOCK(real) && SDL_LockSurface(real) < 0) return false;
    const bool painted = lcd_paint(real, x, y, n);
    if (SDL_MUSTLOCK(real)) SDL_UnlockSurface(real);
    *out = SDL_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(a.w * n),
                    static_cast<Uint16>(a.h * n)};
    return painted;
}

void free_stage() {
    if (stage && freesurface) freesurface(stage);
    stage = nullptr;
}

// The stage, when what is shown is not the display as it is; false when it cannot be made.
bool make_stage() {
    free_stage();
    if (plain()) return true;
    const SDL_PixelFormat* f = real->format;
    stage = SDL_CreateRGBSurface(SDL_SWSURFACE, DISPLAY_W, DISPLAY_H, f->BitsPerPixel, f->Rmask,
                                 f->Gmask, f->Bmask, f->Amask);
    return stage != nullptr;
}

// Sets the real mode (w x h, or from the wanted scale and screen state); null when the
// library refuses.
SDL_Surface* open_display(int w = 0, int h = 0) {
    if (w <= 0 || h <= 0) {
        w = DISPLAY_W * want_scale;
        h = DISPLAY_H * want_scale;
        // Full screen is the whole screen, the picture as large as it goes on black.
        if (want_fullscreen && screen_w >= DISPLAY_W && screen_h >= DISPLAY_H) {
            w = screen_w;
            h = screen_h;
        }
    }
    SDL_Surface* d = setvideomode(w, h, DISPLAY_BPP, mode_flags());
    if (!d) return nullptr;
    real = d;
    fit(real->w, real->h);
    if (!make_stage()) {  // shown as small as the console's rather than not at all
        n = 1;
        ox = oy = 0;
        shown = SDL_Rect{0, 0, DISPLAY_W, DISPLAY_H};
    }
    SDL_FillRect(real, nullptr, 0);
    return real;
}

// Everything shown again, from the picture the program last drew.
void show_all() {
    if (!virtual_sf) return;
    SDL_Flip(virtual_sf);
}

// The message in a black box at the bottom left of the window, its letters as large as the
// picture's scale allows (8 pixels a letter up to scale 2, then more).
void draw_osd() {
    osd_shown = false;
    if (osd_text.empty() || !osd_font || !osd_draw || !real) return;
    const int k = std::max(1, (n + 1) / 2);
    const int cols = std::min(32, std::max(8, (real->w - 8) / (8 * k)));  // drawText's most
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i <= osd_text.size(); ++i) {
        const char c = i < osd_text.size() ? osd_text[i] : '\n';
        if (c != '\n') line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '\n' || static_cast<int>(line.size()) == cols) {
            lines.push_back(line);
            line.clear();
        }
    }
    size_t widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, l.size());
    const int w = static_cast<int>(widest) * 8 + 4, h = static_cast<int>(lines.size()) * 10 + 2;
    SDL_Surface* tmp =
        SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, real->format->BitsPerPixel, real->format->Rmask,
                             real->format->Gmask, real->format->Bmask, real->format->Amask);
    if (!tmp) return;
    SDL_FillRect(tmp, nullptr, SDL_MapRGB(tmp->format, 0, 0, 0));
    for (size_t i = 0; i < lines.size(); ++i)
        osd_draw(osd_font, tmp, 2, 2 + 10 * static_cast<int>(i), lines[i].c_str());
    SDL_Rect to{4, static_cast<Sint16>(std::max(0, real->h - h * k - 4)),
                static_cast<Uint16>(std::min(w * k, real->w - 4)), static_cast<Uint16>(h * k)};
    SDL_Rect from{0, 0, static_cast<Uint16>(to.w / k), static_cast<Uint16>(h)};
    to.w = static_cast<Uint16>(from.w * k);
    if (SDL_SoftStretch(tmp, &from, real, &to) == 0) {
        SDL_UpdateRect(real, to.x, to.y, to.w, to.h);
        osd_shown = true;
    }
    SDL_FreeSurface(tmp);
}

}  // namespace

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32) {
    std::puts("Wrapper SDL_SetVideoMode!");
    if (!setvideomode) lookup();
    if (!setvideomode) {
        std::fputs("ERROR: unable to find the SDL_SetVideoMode symbol.\n", stderr);
        return nullptr;
    }
    if (!flip) {
        std::fputs("ERROR: unable to find the SDL_Flip symbol.\n", stderr);
        return nullptr;
    }
    if (!freesurface) {
        std::fputs("ERROR: unable to find the SDL_FreeSurface symbol.\n", stderr);
        return nullptr;
    }
    if (screen_w == 0) {
        // Before any mode: the desktop's own size.
        if (const SDL_VideoInfo* info = SDL_GetVideoInfo()) {
            screen_w = info->current_w > 0 ? info->current_w : 0;
            screen_h = info->current_h > 0 ? info->current_h : 0;
        }
    }
    if (!open_display()) return nullptr;
    virtual_sf = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, bpp, 0, 0, 0, 0);
    return virtual_sf;
}

int SDL_Flip(SDL_Surface* surface) {
    if (!flip) flip = next<FlipFn>("SDL_Flip");
    if (!flip) return -1;
    // Before a mode is set there is no display of ours to copy to; and the display itself
    // (another library flipping it) must not be blitted onto itself.
    if (!real || !surface || surface == real) return flip(surface);
    SDL_Rect at;
    at.x = static_cast<Sint16>((DISPLAY_W - surface->w) / 2);
    at.y = static_cast<Sint16>((DISPLAY_H - surface->h) / 2);
    at.w = 0;
    at.h = 0;
    SDL_UpperBlit(surface, nullptr, picture(), &at);
    if (stage) {
        enlarge_rect(SDL_Rect{0, 0, DISPLAY_W, DISPLAY_H});
        SDL_Rect lcd;
        paint_lcd(&lcd);
    }
    const int r = flip(real);
    if (!osd_text.empty()) draw_osd();
    return r;
}

void SDL_FreeSurface(SDL_Surface* surface) {
    if (!freesurface) freesurface = next<FreeSurfaceFn>("SDL_FreeSurface");
    if (!freesurface) return;
    const bool ours = surface && surface == virtual_sf;
    freesurface(surface);
    if (ours) {
        free_stage();
        freesurface(real);
        // Forget both, so a later surface at the same address is not taken for ours.
        virtual_sf = nullptr;
        real = nullptr;
    }
}

namespace sdlwrapper {
SDL_Surface* display() {
    return real;
}
SDL_Surface* offscreen() {
    return virtual_sf;
}

void configure(int scale, bool full, bool lcd) {
    want_scale = scale >= 1 && scale <= MAX_SCALE ? scale : 1;
    want_fullscreen = full;
    lcd_view = lcd;
}

int largest_scale(int w, int h) {
    int k = 1;
    while (k < MAX_SCALE && DISPLAY_W * (k + 1) <= w && DISPLAY_H * (k + 1) <= h) ++k;
    return k;
}

bool screen_size(int* w, int* h) {
    if (screen_w == 0) {
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        if (!info || info->current_w <= 0 || info->current_h <= 0) return false;
        screen_w = info->current_w;
        screen_h = info->current_h;
    }
    *w = screen_w;
    *h = screen_h;
    return true;
}

void resize(int w, int h) {
    if (!real || !virtual_sf || want_fullscreen) return;
    if (open_display(std::max(w, 1), std::max(h, 1))) show_all();
}

void set_game(bool game) {
    if (game == in_game) return;
    in_game = game;
    if (!real || (!lcd_view && !lcd_paint)) return;
    if (lcd_view) {
        fit(real->w, real->h);
        if (!make_stage()) return;
        SDL_FillRect(real, nullptr, 0);
    }
    show_all();  // the LCD painted by the program, or enlarged again
}

bool toggle_view() {
    lcd_view = !lcd_view;
    if (!real || !in_game) return lcd_view;
    fit(real->w, real->h);
    if (make_stage()) {
        SDL_FillRect(real, nullptr, 0);
        show_all();
    }
    return lcd_view;
}

int scale() {
    return want_scale;
}

bool fullscreen() {
    return want_fullscreen;
}

void present(const SDL_Rect& r) {
    if (!real || !virtual_sf) return;
    SDL_Rect from = r;
    SDL_Rect at;
    at.x = static_cast<Sint16>((DISPLAY_W - virtual_sf->w) / 2 + r.x);
    at.y = static_cast<Sint16>((DISPLAY_H - virtual_sf->h) / 2 + r.y);
    at.w = 0;
    at.h = 0;
    SDL_UpperBlit(virtual_sf, &from, picture(), &at);  // leaves the clipped part in `at`
    if (at.w == 0 || at.h == 0) return;
    if (!stage) {
        SDL_UpdateRect(real, at.x, at.y, at.w, at.h);
        if (!osd_text.empty()) draw_osd();
        return;
    }
    // The LCD's own refresh: painted by the program alone, when it paints it.
    SDL_Rect drawn, lcd;
    const bool lcd_only = lcd_paint && within(at, lcd_on_display());
    if (lcd_only && paint_lcd(&lcd)) {
        SDL_UpdateRect(real, lcd.x, lcd.y, lcd.w, lcd.h);
    } else if (enlarge_rect(at, &drawn)) {
        if (lcd_paint && !lcd_only && paint_lcd(&lcd)) {
            const int x0 = std::min(drawn.x, lcd.x), y0 = std::min(drawn.y, lcd.y);
            const int x1 = std::max(drawn.x + drawn.w, lcd.x + lcd.w);
            const int y1 = std::max(drawn.y + drawn.h, lcd.y + lcd.h);
            drawn = SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0),
                             static_cast<Uint16>(x1 - x0), static_cast<Uint16>(y1 - y0)};
        }
        SDL_UpdateRect(real, drawn.x, drawn.y, drawn.w, drawn.h);
    }
    if (!osd_text.empty()) draw_osd();
}

void set_lcd_painter(const SDL_Rect& area, LcdPaintFn paint) {
    lcd_area = area;
    lcd_paint = paint;
}

void set_font(SDL_Surface* font, TextFn draw) {
    osd_font = font;
    osd_draw = draw;
}

void show_message(const std::string& text, int ms) {
    osd_text = text;
    osd_until = ms > 0 ? SDL_GetTicks() + static_cast<Uint32>(ms) : 0;
    if (osd_shown || text.empty()) {
        osd_shown = false;
        show_all();  // the last message's box goes, and the new one is drawn over the picture
    } else {
        draw_osd();
    }
}

void tick() {
    if (!osd_text.empty() && osd_until != 0 && static_cast<Sint32>(SDL_GetTicks() - osd_until) >= 0)
        show_message("", 0);
}

bool to_picture(int* x, int* y) {
    if (!virtual_sf) return false;
    const int px = (*x - ox) / n + shown.x - (DISPLAY_W - virtual_sf->w) / 2;
    const int py = (*y - oy) / n + shown.y - (DISPLAY_H - virtual_sf->h) / 2;
    if (*x < ox || *y < oy || px < 0 || py < 0 || px >= virtual_sf->w || py >= virtual_sf->h)
        return false;
    *x = px;
    *y = py;
    return true;
}

bool toggle_fullscreen() {
    if (!real || !virtual_sf) return false;
    want_fullscreen = !want_fullscreen;
    // The mode is set again: full screen takes the screen's size, a window the wanted scale.
    if (!open_display()) {
        want_fullscreen = !want_fullscreen;
        open_display();
        show_all();
        return false;
    }
    show_all();
    return true;
}
}  // namespace sdlwrapper
