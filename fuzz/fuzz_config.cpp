// The program's config file (vmu.conf), read over the built-in settings.
#include <SDL.h>

#include <cstdlib>

#include "settings.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    return SDL_Init(SDL_INIT_VIDEO) == 0 ? 0 : 1;  // key names come from the library
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings s;
    read_config(fuzz::scratch(".conf", data, size), true, s);
    return 0;
}
