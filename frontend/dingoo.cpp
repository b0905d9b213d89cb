// Launching one game: skin, colours, blank LCD, audio, then the machine.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "control.h"
#include "cpu.h"
#include "input.h"
#include "keep.h"
#include "launch.h"
#include "loadnote.h"
#include "profiles.h"
#include "saving.h"
#include "screen.h"
#include "sdlwrapper.h"
#include "sound.h"

std::string data_dir;

namespace {
std::string load_error;
}

std::string data_file(const char* name) {
    return data_dir + name;
}

void use_sdl_host() {
    hooks.host = {vmputpixel, redrawlcd, sound, waitforevents, checkevents, nullptr};
}

void drain_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}

const char* last_load_error() {
    return load_error.c_str();
}

namespace {

// Whether the loader of the other profile takes a file this one refused as too short.
bool loads_on(const char* path, Profile p) {
    struct stat st;
    return p == Profile::Hardware && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size >= FLASH_MIN_HARDWARE && st.st_size < FLASH_MIN;
}

}  // namespace

int dingoo_vms(const char* path) {
    use_sdl_host();
    // A missing skin is no reason to refuse the game: the LCD is drawn all the same.
    SDL_RWops* rw = SDL_RWFromFile(data_file("vmu-dingoo.bmp").c_str(), "rb");
    SDL_Surface* skin = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
    if (skin) SDL_UpperBlit(skin, nullptr, screen, nullptr);
    SDL_Flip(screen);
    if (skin) SDL_FreeSurface(skin);
    init_colours();
    blank_lcd();
    SDL_Flip(screen);
    if (sound_wanted) init_sound();
    keep::game = path;
    keep::slot = 1;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    vm.profile = profiles::of(path);
    choose_lcd(vm.profile == Profile::Hardware);
    control::playing_now(name, profiles::name(vm.profile));
    sdlwrapper::set_game(true);
    const int ran = saving_game(path);
    sdlwrapper::set_game(false);
    control::playing_now("", "");
    keep::game.clear();
    if (ran) return 0;
    // The loader has said it on standard output; this is for the window, in plain words.
    struct stat st;
    std::string why = load_fault_text(vm.session.load_fault);
    if (vm.session.load_fault == LoadFault::Unreadable) {
        why = "not a game: too short or unreadable";
        if (stat(path, &st) != 0)
            why = std::strerror(errno);
        else if (S_ISDIR(st.st_mode))
            why = "a folder, not a game";
    }
    const std::string note = load_note(path, vm.session.load_fault);
    if (!note.empty()) {
        std::fprintf(stderr, "%s: %s\n", path, note.c_str());
        why = vm.session.load_fault == LoadFault::SaveData ? note : why + ". " + note;
    }
    // A game the other machine takes: say which, and how to choose it.
    const Profile other = vm.profile == Profile::Hardware ? Profile::Default : Profile::Hardware;
    if (vm.session.load_fault == LoadFault::Unreadable && loads_on(path, other))
        why += std::string(". the ") + profiles::name(other) + " machine takes it (H in the menu)";
    load_error = std::string(name) + ": cannot load. " + why;
    return 1;
}
