// The menu's state machine, one pass at a time; selector() runs it to the end. Kept apart from
// selector.h so tests can drive single passes and keys.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <string>

#include "gameinfo.h"

struct dirent;

namespace menu {

enum State { kSplash = 0, kList = 1, kChosen = 2, kDone = 3 };

constexpr int kRows = 9;
constexpr std::uint32_t kSplashMs = 1500;                      // unless a key comes first
constexpr std::uint32_t kRepeatDelayMs = 400, kRepeatMs = 80;  // Up and Down held
constexpr int kArrowX = 175, kArrowTop = 67, kRowStep = 15;
constexpr int kNameX = 195, kNameTop = 75;
// The list panel of the background; names and notices are clipped to it.
constexpr int kPanelX = 168, kPanelY = 58, kPanelW = 152, kPanelH = 158;
constexpr int kNoticeCells = (kPanelX + kPanelW - kNameX) / 8;  // 15
// The selected file's title, above the unit in the picture, and its icon on the unit's screen.
constexpr int kInfoX = 22, kInfoY = 81, kInfoCells = 17;
constexpr int kMachineX = 248, kMachineY = 46;  // in the panel's heading, beside "GAMES"
constexpr int kUnitLcdX = 50, kUnitLcdY = 103, kUnitLcdW = 56, kUnitLcdH = 42;
constexpr char kRomDir[] = "./roms/";
// Longest name listed (what fits after "./roms/" in 256 bytes with its NUL).
constexpr int kMaxName = 256 - static_cast<int>(sizeof(kRomDir));
constexpr int kPathMax = 4096;

// What the program sets before the first call; the defaults are those of a run in place.
extern std::string romDir;      // the folder listed, ending in '/'
extern std::string pictureDir;  // where the pictures are: empty or ending in '/'
// Blocks until input may have arrived or timeout_us passed (negative: no limit).
extern bool (*waitInput)(std::int64_t timeout_us);
// Takes the next event, as SDL_PollEvent does.
extern int (*pollEvent)(SDL_Event* e);
// Whether the key or gamepad input of a press event is still down (default: keys only).
extern bool (*stillHeld)(const SDL_Event& press);
// The menu key an event stands for (SDLK_UP, SDLK_DOWN, SDLK_LCTRL, SDLK_TAB), or SDLK_UNKNOWN.
extern SDLKey (*translate)(const SDL_Event& e);
// A point of the window as a point of the 320x240 picture; false when it lies outside it.
extern bool (*toPicture)(int* x, int* y);
// The machine a game plays on ("standard", "hardware"), shown for the selected one, and H,
// which switches it; null: neither.
extern const char* (*machineOf)(const std::string& path);
extern void (*switchMachine)(const std::string& path);

// The picked name and its row, kept so the next menu starts there.
struct Remembered {
    std::string name;
    int row = 0;
};
extern Remembered remembered;

// A message for the next menu, shown in place of the list until a key; messages given before
// that menu are shown together, each from a new row.
void notice(const std::string& text);
// The message in the menu's panel at once, until a key, a button or the window's close (a game
// given on the command line that cannot be loaded).
void showNotice(SDL_Surface* screen, const std::string& text);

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

    bool dirty = true;             // the screen is to be drawn again
    std::uint32_t splashEnd = 0;   // SDL_GetTicks() at which the splash gives way
    bool holding = false;          // Up or Down held down: it repeats
    SDL_Event heldBy{};            // ... the key or gamepad event that started it
    SDLKey heldAs = SDLK_UNKNOWN;  // ... and what it means to the menu
    std::uint32_t repeatAt = 0;
    std::string message;  // shown instead of the list while not empty
    std::string infoFor;  // the file `info` tells of
    GameInfo info;
};

Pictures loadPictures();  // reports each picture that fails to load
void freePictures(Pictures& p);

// The work of one pass of the current state, drawn on screen.
void pass(Menu& m, const Pictures& p, SDL_Surface* screen);
void key(Menu& m, SDLKey sym);  // one key-down in the list
void refill(Menu& m);
void release(Menu& m);  // the directory list
// Milliseconds until the menu has something to do by itself (the splash ends, a key
// repeats); negative when only input can wake it.
std::int64_t idleFor(const Menu& m);

}  // namespace menu
