// Video-mode wrapper: see sdlwrapper.h.
#include "sdlwrapper.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

using SetVideoModeFn = SDL_Surface* (*)(int, int, int, Uint32);
using FlipFn = int (*)(SDL_Surface*);
using FreeSurfaceFn = void (*)(SDL_Surface*);

SetVideoModeFn setvideomode = nullptr;
FlipFn flip = nullptr;
FreeSurfaceFn freesurface = nullptr;
SDL_Surface* real = nullptr;
SDL_Surface* virtual_sf = nullptr;

constexpr int DISPLAY_W = 400;
constexpr int DISPLAY_H = 240;
constexpr int DISPLAY_BPP = 16;

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void lookup() {
    setvideomode = next<SetVideoModeFn>("SDL_SetVideoMode");
    flip = next<FlipFn>("SDL_Flip");
    freesurface = next<FreeSurfaceFn>("SDL_FreeSurface");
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
    real = setvideomode(DISPLAY_W, DISPLAY_H, DISPLAY_BPP, SDL_HWSURFACE);
    if (!real) return nullptr;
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
    at.x = static_cast<Sint16>((real->w - surface->w) / 2);
    at.y = static_cast<Sint16>((real->h - surface->h) / 2);
    at.w = 0;
    at.h = 0;
    SDL_UpperBlit(surface, nullptr, real, &at);
    return flip(real);
}

void SDL_FreeSurface(SDL_Surface* surface) {
    if (!freesurface) freesurface = next<FreeSurfaceFn>("SDL_FreeSurface");
    if (!freesurface) return;
    const bool ours = surface && surface == virtual_sf;
    freesurface(surface);
    if (ours) {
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
}  // namespace sdlwrapper
