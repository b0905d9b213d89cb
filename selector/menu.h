// The menu's state machine, one pass at a time; selector() runs it to the end. Kept apart from
// selector.h so tests can drive single passes and keys.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

struct dirent;

namespace menu {

enum State { kSplash = 0, kList = 1, kChosen = 2, kDone = 3 };

constexpr int kRows = 9;
constexpr std::uint32_t kSplashPasses = 9990000;  // the splash ends on this pass
constexpr int kArrowX = 175, kArrowTop = 67, kRowStep = 15;
constexpr int kNameX = 195, kNameTop = 75;
constexpr char kRomDir[] = "./roms/";
// Longest name that still fits in nombreRom after the directory and with its NUL.
constexpr int kMaxName = 256 - static_cast<int>(sizeof(kRomDir));

struct Pictures {
    SDL_Surface* background = nullptr;
    SDL_Surface* font = nullptr;
    SDL_Surface* arrow = nullptr;
    SDL_Surface* splash = nullptr;
};

struct Menu {
    int state = kSplash;
    std::uint32_t pass = 0;
    int refresh = 1;
    int n = 0;      // games found
    int s = 0;      // first visible list entry
    int e = kRows;  // one past the last visible entry
    int v = 0;      // visible names
    int r = 0;      // arrow row in the window
    int arrowY = kArrowTop;
    int savedArrowY = 0;
    int chosen = 0;
    char slots[kRows][256] = {};
    struct dirent** list = nullptr;
};

Pictures loadPictures();  // reports each picture that fails to load
void freePictures(Pictures& p);

void pass(Menu& m, const Pictures& p);  // the work of one pass of the current state
void key(Menu& m, SDLKey sym);          // one key-down in the list
void refill(Menu& m);
void release(Menu& m);  // the directory list

}  // namespace menu
