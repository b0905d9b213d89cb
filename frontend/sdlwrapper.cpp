// Video-mode wrapper: see sdlwrapper.h.
#include "sdlwrapper.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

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
    return SDL_HWSURFACE | (want_fullscreen ? SDL_FULLSCREEN : 0);
}

SDL_Surface* picture() {
    return stage ? stage : real;
}

// Nearest neighbour: every pixel of r on the stage becomes an n x n block on the display.
template <int B>
void enlarge(const SDL_Rect& r, int n) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        const Uint8* s = static_cast<const Uint8*>(stage->pixels) + y * stage->pitch + r.x * B;
        Uint8* first = static_cast<Uint8*>(real->pixels) + y * n * real->pitch + r.x * n * B;
        Uint8* d = first;
        for (int x = 0; x < r.w; ++x, s += B) {
            for (int k = 0; k < n; ++k, d += B) std::memcpy(d, s, B);
        }
        for (int k = 1; k < n; ++k) {
            std::memcpy(first + k * real->pitch, first, static_cast<size_t>(r.w * n * B));
        }
    }
}

void enlarge_rect(const SDL_Rect& r) {
    if (SDL_MUSTLOCK(real) && SDL_LockSurface(real) < 0) return;
    switch (real->format->BytesPerPixel) {
        case 1: enlarge<1>(r, want_scale); break;
        case 2: enlarge<2>(r, want_scale); break;
        case 3: enlarge<3>(r, want_scale); break;
        default: enlarge<4>(r, want_scale); break;
    }
    if (SDL_MUSTLOCK(real)) SDL_UnlockSurface(real);
}

void free_stage() {
    if (stage && freesurface) freesurface(stage);
    stage = nullptr;
}

// Sets the real mode from the wanted scale and screen state; null when the library refuses.
SDL_Surface* open_display() {
    SDL_Surface* d =
        setvideomode(DISPLAY_W * want_scale, DISPLAY_H * want_scale, DISPLAY_BPP, mode_flags());
    if (!d) return nullptr;
    real = d;
    free_stage();
    if (want_scale > 1) {
        const SDL_PixelFormat* f = real->format;
        stage = SDL_CreateRGBSurface(SDL_SWSURFACE, DISPLAY_W, DISPLAY_H, f->BitsPerPixel, f->Rmask,
                                     f->Gmask, f->Bmask, f->Amask);
        if (!stage) want_scale = 1;  // shown as small as the console's rather than not at all
    }
    return real;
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
    if (stage) enlarge_rect(SDL_Rect{0, 0, DISPLAY_W, DISPLAY_H});
    return flip(real);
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

void configure(int n, bool full) {
    want_scale = n >= 1 && n <= MAX_SCALE ? n : 1;
    want_fullscreen = full;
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
    const int n = want_scale;
    if (stage) enlarge_rect(at);
    SDL_UpdateRect(real, at.x * n, at.y * n, static_cast<Uint32>(at.w * n),
                   static_cast<Uint32>(at.h * n));
}

bool to_picture(int* x, int* y) {
    if (!virtual_sf) return false;
    const int px = *x / want_scale - (DISPLAY_W - virtual_sf->w) / 2;
    const int py = *y / want_scale - (DISPLAY_H - virtual_sf->h) / 2;
    if (px < 0 || py < 0 || px >= virtual_sf->w || py >= virtual_sf->h) return false;
    *x = px;
    *y = py;
    return true;
}

bool toggle_fullscreen() {
    if (!real || !virtual_sf) return false;
    want_fullscreen = !want_fullscreen;
    // The X11 driver switches in place; where it cannot, the mode is set again.
    if (!SDL_WM_ToggleFullScreen(real) && !open_display()) {
        want_fullscreen = !want_fullscreen;
        open_display();
        SDL_Flip(virtual_sf);
        return false;
    }
    SDL_FillRect(real, nullptr, 0);
    SDL_Flip(virtual_sf);
    return true;
}
}  // namespace sdlwrapper
