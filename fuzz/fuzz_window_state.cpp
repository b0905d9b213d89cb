// The window's state file (F9): taken whole and checked before it replaces the machine; a
// state taken runs on.
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cpu.h"
#include "keep.h"
#include "support.h"

// Each input goes to a scratch file, is renamed to the path the state loader reads and is loaded;
// if the loader's message ends in the success text, the machine runs on for 20 ticks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    return SDL_Init(SDL_INIT_VIDEO) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = fuzz::scratch(".state", data, size);
    keep::state_dir = file.substr(0, file.rfind('/') + 1);
    keep::game = "fuzz.vms";
    const std::string path = keep::state_path(keep::game);
    // Folder and scratch file share a file system, which rename needs.
    if (rename(file.c_str(), path.c_str()) != 0) std::abort();
    const std::string said = keep::load_state();
    const std::string loaded = ": state loaded";
    // The size test comes first, as the subtraction below would wrap on a shorter message.
    if (said.size() > loaded.size() &&
        said.compare(said.size() - loaded.size(), loaded.size(), loaded) == 0) {
        RunRequest q;
        q.mask = stop::TICKS;
        q.ticks = 20;
        run_until(q);
    }
    unlink(path.c_str());
    keep::game.clear();
    return 0;
}
