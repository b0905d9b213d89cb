// What the one-file program for the handheld needs beside the static libraries.
//
// Debian's SDL has its ALSA and PulseAudio drivers built in, but Debian ships no static
// library of either; these two entries stand in for those drivers' objects, so SDL lists them
// and finds them unavailable (OSS, the disk and the dummy drivers stay).
//
// The video-mode wrapper finds the library's SDL_SetVideoMode, SDL_Flip and SDL_FreeSurface
// with dlsym(RTLD_NEXT), which a static program has no table for. It is compiled again with
// its three functions named __wrap_*, where the link's --wrap sends every call of them
// (SDL_image's too); --wrap=dlsym sends dlsym here, which hands out the library's own
// (__real_*).
#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

extern "C" {

// SDL 1.2's audio driver entry: name, description, whether it can run, and its constructor.
struct AudioBootStrap {
    const char* name;
    const char* desc;
    int (*available)();
    void* (*create)(int);
};

static int absent() {
    return 0;
}
static void* none(int) {
    return nullptr;
}

AudioBootStrap ALSA_bootstrap{"alsa", "ALSA PCM audio (not in the static program)", absent, none};
AudioBootStrap PULSE_bootstrap{"pulse", "PulseAudio (not in the static program)", absent, none};

SDL_Surface* __real_SDL_SetVideoMode(int, int, int, Uint32);
int __real_SDL_Flip(SDL_Surface*);
void __real_SDL_FreeSurface(SDL_Surface*);
void* __real_dlsym(void*, const char*);

void* __wrap_dlsym(void* handle, const char* name) {
    if (handle == RTLD_NEXT) {
        if (std::strcmp(name, "SDL_SetVideoMode") == 0)
            return reinterpret_cast<void*>(__real_SDL_SetVideoMode);
        if (std::strcmp(name, "SDL_Flip") == 0) return reinterpret_cast<void*>(__real_SDL_Flip);
        if (std::strcmp(name, "SDL_FreeSurface") == 0)
            return reinterpret_cast<void*>(__real_SDL_FreeSurface);
    }
    return __real_dlsym(handle, name);
}
}
