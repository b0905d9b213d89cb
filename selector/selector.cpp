// The game menu: splash, then a scrolling nine-row list of the games in ./roms/.
#include "selector.h"

#include <SDL/SDL_image.h>
#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gameinfo.h"
#include "menu.h"
#include "vmsfile.h"

// Runs the menu as a small state machine: selector() loads the pictures, then calls pass() until
// the state is kDone. In the list state, events go through pollEvent and translate into key(),
// which changes the Menu; refill() copies the visible names into its slots, and draw() paints from
// them. The window is the half-open range s to e of the list, v rows high, with the arrow on row
// r. What must outlive one run sits in globals: the picked path, the splash flag, the remembered
// game and a pending notice. The list has to be read before keys are handled.
char nombreRom[menu::kPathMax];
static_assert(sizeof nombreRom == 4096, "selector.h declares it so");
int start = 1;

int isRom(const struct dirent* entry) {
    const char* dot = std::strrchr(entry->d_name, '.');
    if (dot == nullptr) return 0;
    // The last dot decides, so "a.vms.bak" is left out. The .vms test takes two spellings only:
    // "a.Vms" is refused while "a.Bin" passes.
    const bool game = std::strcmp(dot, ".vms") == 0 || std::strcmp(dot, ".VMS") == 0 ||
                      strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".vmu") == 0 ||
                      strcasecmp(dot, ".dci") == 0;
    if (!game) return 0;
    // A longer name cannot be put in nombreRom; leaving it out keeps every listed name pickable.
    const size_t len = std::strlen(entry->d_name);
    if (len > static_cast<size_t>(menu::kMaxName)) return 0;
    // The strict comparison leaves one byte for the terminator, which the snprintf in key() relies
    // on to write the whole path.
    return menu::romDir.size() + len < sizeof nombreRom ? 1 : 0;
}

void deleteArray(char slots[][256], int n) {
    for (int i = 0; i < n; ++i) std::strcpy(slots[i], "0");
}

char* uppercase(const char* s) {
    const size_t len = std::strlen(s);
    char* up = static_cast<char*>(std::malloc(len + 1));
    if (up == nullptr) return nullptr;
    // The loop includes index len, so the terminator is copied along with the text.
    for (size_t i = 0; i <= len; ++i) {
        // toupper is defined only for unsigned char values (and EOF).
        up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return up;
}

void drawRomNames(SDL_Surface* dst, SDL_Surface* font, char slots[][256], int n) {
    for (int i = 0; i < n; ++i) {
        // The shortening below is done on this copy, so the slot keeps the full name that key()
        // needs for the path.
        char* up = uppercase(slots[i]);
        if (up == nullptr) continue;
        // A name longer than the panel ends in ".." inside it, not cut through a letter.
        if (std::strlen(up) > static_cast<size_t>(menu::kNoticeCells))
            std::strcpy(up + menu::kNoticeCells - 2, "..");
        drawText(font, dst, menu::kNameX, menu::kNameTop + menu::kRowStep * i, up);
        std::free(up);
    }
}

void drawImage(SDL_Surface* dst, SDL_Surface* src, int x, int y) {
    if (src == nullptr) return;
    // SDL writes the clipped rectangle back into its destination argument, hence a fresh one for
    // each call.
    SDL_Rect to{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(src->w),
                static_cast<Uint16>(src->h)};
    SDL_UpperBlit(src, nullptr, dst, &to);
}

namespace menu {

std::string romDir = kRomDir;
std::string pictureDir;
Remembered remembered;

namespace {

std::string pendingNotice;

bool napInput(std::int64_t timeout_us) {
    // This wait cannot be woken by input, so a long or endless one (negative) becomes a 10 ms nap
    // and the caller looks again. 3500 us gives 3 ms.
    const std::int64_t ms = timeout_us < 0 || timeout_us > 10000 ? 10 : timeout_us / 1000;
    SDL_Delay(static_cast<Uint32>(ms));
    return true;
}

bool keyStillDown(const SDL_Event& e) {
    return e.type == SDL_KEYDOWN && SDL_GetKeyState(nullptr)[e.key.keysym.sym];
}

SDLKey plainKey(const SDL_Event& e) {
    return e.type == SDL_KEYDOWN ? e.key.keysym.sym : SDLK_UNKNOWN;
}

bool samePoint(int*, int*) {
    return true;
}

}  // namespace

// These hooks let a host replace input and coordinate handling; the defaults serve a plain SDL
// window. The last two may stay null, which switches their features off, so they are tested before
// use.
bool (*waitInput)(std::int64_t timeout_us) = napInput;
int (*pollEvent)(SDL_Event* e) = SDL_PollEvent;
bool (*stillHeld)(const SDL_Event& press) = keyStillDown;
SDLKey (*translate)(const SDL_Event& e) = plainKey;
bool (*toPicture)(int* x, int* y) = samePoint;
const char* (*machineOf)(const std::string& path) = nullptr;
void (*switchMachine)(const std::string& path) = nullptr;

void notice(const std::string& text) {
    // Several notices collect as separate lines ("a", then "b", gives "a\nb") until listPass next
    // reads the folder and takes them over as its message.
    pendingNotice += (pendingNotice.empty() ? "" : "\n") + text;
}

namespace {

SDL_Surface* load(const char* file, bool keyed) {
    const std::string path = pictureDir + file;
    SDL_Surface* pic = IMG_Load(path.c_str());
    if (pic == nullptr) {
        std::printf("IMG_Load failed: %s\n", SDL_GetError());
        return nullptr;
    }
    if (keyed) {
        // Magenta is the transparent colour of the keyed pictures.
        SDL_SetColorKey(pic, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(pic->format, 255, 0, 255));
    }
    return pic;
}

bool isPress(const SDL_Event& e) {
    // A hat counts as pressed when it leaves the centre, not when it springs back to it.
    return e.type == SDL_KEYDOWN || e.type == SDL_JOYBUTTONDOWN ||
           (e.type == SDL_JOYHATMOTION && e.jhat.value != SDL_HAT_CENTERED);
}

// The splash stays for kSplashMs or until a key, which is then handled by the list too (as
// every event queued during the splash is).
void splashPass(Menu& m, const Pictures& p, SDL_Surface* screen) {
    const std::uint32_t now = SDL_GetTicks();
    if (m.refresh) {
        // Without a splash to show, the end time is already reached, so this same pass moves on to
        // the list.
        m.splashEnd = now;
        if (start) {
            drawImage(screen, p.splash, 0, 0);
            SDL_Flip(screen);
            start = 0;
            m.splashEnd = now + kSplashMs;
        }
        m.refresh = 0;
    }
    SDL_PumpEvents();
    SDL_Event queued[64];
    // Peeking leaves the events in the queue for the list. It does not gather new input itself, so
    // the pump has to come first.
    const int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_ALLEVENTS);
    bool key = false;
    for (int i = 0; i < n; ++i) key = key || isPress(queued[i]) || queued[i].type == SDL_QUIT;
    // The signed difference stays right when the tick counter wraps: with now at 0xFFFFFFF0 and
    // the end at 0x10 it is -32, so the splash stays.
    if (key || static_cast<std::int32_t>(now - m.splashEnd) >= 0) {
        m.state = kList;
        // Makes the first list pass read the folder.
        m.refresh = 1;
    }
}

// Puts the window and the arrow on the remembered game, on its old row where it can be.
void restoreSelection(Menu& m) {
    if (remembered.name.empty()) return;
    int i = 0;
    while (i < m.n && remembered.name != m.list[i]->d_name) ++i;
    // The game is gone from the folder: the window stays as readList set it.
    if (i == m.n) return;
    int row = remembered.row < 0 ? 0 : remembered.row;
    if (row >= m.v) row = m.v - 1;
    // The window is placed so that the game lands on its old row, then pushed back inside the
    // list. With 20 games and 9 rows, game 18 remembered on row 2 wants first = 16, gets 11, and
    // the arrow goes to row 7.
    int first = i - row;
    if (first > m.n - m.v) first = m.n - m.v;
    if (first < 0) first = 0;
    m.s = first;
    m.e = first + m.v;
    m.r = i - first;
    m.arrowY = kArrowTop + kRowStep * m.r;
    refill(m);
}

// Why the games folder could not be listed, for the panel ("" when it could).
std::string unlisted;

void readList(Menu& m) {
    m.n = scandir(romDir.c_str(), &m.list, isRom, alphasort);
    unlisted.clear();
    // Zero entries and a null list keep the later loops and release() valid.
    if (m.n < 0) {  // unreadable directory: an empty list, and the reason in the panel
        unlisted = romDir + " cannot be read: " + std::strerror(errno);
        m.n = 0;
        m.list = nullptr;
    }
    // Saved data (which is not played) after the games, each part in the same order.
    std::stable_partition(m.list, m.list + m.n, [](const struct dirent* d) {
        return !vmsfile::saved_data_file((romDir + d->d_name).c_str());
    });
    if (m.n < kRows) {
        // A short list shrinks the window to its own length, so refill() stops at the last entry.
        m.e = m.v = m.n;
    } else {
        m.v = kRows;
    }
    refill(m);
    // Comes after refill() because it returns early when there is nothing to restore; when it does
    // move the window it refills the slots itself.
    restoreSelection(m);
}

// Words onto rows of kNoticeCells, upper case as the font has it; a longer word is cut.
void drawNotice(SDL_Surface* screen, SDL_Surface* font, const std::string& text) {
    std::string line, word;
    int row = 0;
    auto flush = [&]() {
        // Rows past the panel are dropped, but the row still advances on an empty line, so two
        // newlines in a row leave a blank one.
        if (row < kRows && !line.empty()) {
            char* up = uppercase(line.c_str());
            if (up != nullptr) drawText(font, screen, kNameX, kNameTop + kRowStep * row, up);
            std::free(up);
        }
        ++row;
        line.clear();
    };
    // Runs one step past the end with a made-up space, which finishes the last word like the
    // others.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c != ' ' && c != '\n') {
            word += c;
            continue;
        }
        if (!word.empty()) {
            // The added 1 is the space between words: a line of 10 and a word of 5 need 16 cells.
            // An exact fit stays on the row.
            if (!line.empty() && line.size() + 1 + word.size() > kNoticeCells) flush();
            line += (line.empty() ? "" : " ") + word.substr(0, kNoticeCells);
            word.clear();
        }
        if (c == '\n') flush();
    }
    flush();
}

// The selected file's title above the unit, and its icon on the unit's screen.
void drawInfo(Menu& m, const Pictures& p, SDL_Surface* screen) {
    // With no rows there is no selected name to look up.
    if (m.v == 0) return;
    const std::string path = romDir + m.slots[m.r];
    // The file is examined again only when the selection changes, not on each redraw.
    if (path != m.infoFor) {
        m.info = game_info(path);
        m.infoFor = path;
    }
    std::string line = m.info.saved_data ? "saved data: " + m.info.title : m.info.title;
    if (line.size() > static_cast<size_t>(kInfoCells)) line = line.substr(0, kInfoCells - 2) + "..";
    if (char* up = uppercase(line.c_str())) {
        drawText(p.font, screen, kInfoX, kInfoY, up);
        std::free(up);
    }
    if (machineOf) {
        if (char* up = uppercase(machineOf(path))) {
            drawText(p.font, screen, kMachineX, kMachineY, up);
            std::free(up);
        }
    }
    if (m.info.icon_frames == 0) return;
    // The surface borrows the pixels in m.info.icon instead of copying them, so it is freed before
    // this function returns, while they are still there.
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(m.info.icon.data(), 32, 32, 32, 32 * 4, 0x000000FF,
                                                 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (icon == nullptr) return;
    // The unit's own screen colour, taken from the picture, under the icon.
    SDL_Rect lcd{kUnitLcdX, kUnitLcdY, kUnitLcdW, kUnitLcdH};
    Uint32 under = 0;
    if (p.background != nullptr && SDL_LockSurface(p.background) == 0) {
        const int bpp = p.background->format->BytesPerPixel;
        const Uint8* px = static_cast<const Uint8*>(p.background->pixels) +
                          (kUnitLcdY + 2) * p.background->pitch + (kUnitLcdX + 2) * bpp;
        Uint32 v = 0;
        // Copies just one pixel's bytes; the colour then goes through RGB because the picture and
        // the screen may have different pixel formats.
        std::memcpy(&v, px, static_cast<size_t>(bpp));
        Uint8 r, g, b;
        SDL_GetRGB(v, p.background->format, &r, &g, &b);
        under = SDL_MapRGB(screen->format, r, g, b);
        SDL_UnlockSurface(p.background);
    }
    SDL_FillRect(screen, &lcd, under);
    drawImage(screen, icon, kUnitLcdX + (kUnitLcdW - 32) / 2, kUnitLcdY + (kUnitLcdH - 32) / 2);
    SDL_FreeSurface(icon);
}

void draw(Menu& m, const Pictures& p, SDL_Surface* screen) {
    drawImage(screen, p.background, 0, 0);
    SDL_Rect panel{kPanelX, kPanelY, kPanelW, kPanelH};
    // Keeps names and notices inside the panel. The clip is lifted again before the title, icon
    // and arrow, which are not confined to it.
    SDL_SetClipRect(screen, &panel);
    if (m.message.empty()) {
        drawRomNames(screen, p.font, m.slots, m.v);
        if (m.v == 0 && !unlisted.empty())
            drawNotice(screen, p.font, unlisted);
        else if (m.v == 0)  // where games come from, since there are none
            drawNotice(screen, p.font,
                       "no games in " + romDir +
                           " yet: put .vms, .dci or card "
                           ".bin files there");
    } else {
        drawNotice(screen, p.font, m.message);
    }
    SDL_SetClipRect(screen, nullptr);
    if (m.message.empty()) drawInfo(m, p, screen);
    if (m.message.empty()) drawImage(screen, p.arrow, kArrowX, m.arrowY);
    SDL_Flip(screen);
    m.dirty = false;
}

void listPass(Menu& m, const Pictures& p, SDL_Surface* screen) {
    if (m.refresh) {
        readList(m);
        m.refresh = 0;
        m.dirty = true;
        if (!pendingNotice.empty()) {
            m.message = pendingNotice;
            pendingNotice.clear();
        }
    }
    // Drawing comes before the events, so a change made by a key is painted on the next pass;
    // selector() does not sleep while dirty is set.
    if (m.dirty) draw(m, p, screen);

    SDL_Event ev;
    while (pollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {  // the window's close button
            m.chosen = 0;
            m.state = kDone;
            continue;
        }
        if (ev.type == SDL_VIDEOEXPOSE) m.dirty = true;
        // Ends the repeat as soon as the same key comes up; presses from other devices end through
        // stillHeld below.
        if (ev.type == SDL_KEYUP && m.heldBy.type == SDL_KEYDOWN &&
            ev.key.keysym.sym == m.heldBy.key.keysym.sym)
            m.holding = false;
        const SDLKey sym = translate(ev);
        if (!m.message.empty() && isPress(ev)) {
            // The notice goes with the next key; only the leave key does more.
            m.message.clear();
            m.dirty = true;
            if (sym != SDLK_TAB) continue;
        }
        if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
            // A click on a name picks it.
            int x = ev.button.x, y = ev.button.y;
            // y is tested against the top first, because integer division rounds towards zero and
            // a click just above the list would count as row 0. The v test refuses clicks below
            // the last name.
            if (m.message.empty() && toPicture(&x, &y) && x >= kPanelX && y >= kArrowTop &&
                (y - kArrowTop) / kRowStep < m.v) {
                m.r = (y - kArrowTop) / kRowStep;
                m.arrowY = kArrowTop + kRowStep * m.r;
                // From here a click is the same as picking with the keyboard.
                key(m, SDLK_LCTRL);
            }
            continue;
        }
        if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_h && switchMachine &&
            m.message.empty() && m.v > 0) {
            switchMachine(romDir + m.slots[m.r]);
            // The line drawn from machineOf may differ after the switch.
            m.dirty = true;
            continue;
        }
        if (sym == SDLK_UNKNOWN) continue;
        key(m, sym);
        if (sym == SDLK_UP || sym == SDLK_DOWN) {
            m.holding = true;
            m.heldBy = ev;
            m.heldAs = sym;
            m.repeatAt = SDL_GetTicks() + kRepeatDelayMs;
        }
    }
    if (m.holding) {
        const std::uint32_t now = SDL_GetTicks();
        if (!stillHeld(m.heldBy)) {
            m.holding = false;  // let go (also while the window was not looking)
        } else if (m.state == kList && static_cast<std::int32_t>(now - m.repeatAt) >= 0) {
            key(m, m.heldAs);
            // Counted from now, not from the missed time, so a late pass makes one step and no
            // burst.
            m.repeatAt = now + kRepeatMs;
        }
    }
}

}  // namespace

void showNotice(SDL_Surface* screen, const std::string& text) {
    Pictures p = loadPictures();
    Menu m;
    m.state = kList;
    // With a message set, draw() leaves out the list, title and arrow, so this Menu needs no
    // folder read.
    m.message = text;
    draw(m, p, screen);
    for (;;) {
        SDL_Event ev;
        while (pollEvent(&ev)) {
            if (ev.type == SDL_QUIT || isPress(ev)) {
                freePictures(p);
                return;
            }
            if (ev.type == SDL_VIDEOEXPOSE) draw(m, p, screen);
        }
        waitInput(-1);
    }
}

Pictures loadPictures() {
    Pictures p;
    p.background = load("background.png", false);
    p.font = load("font.png", true);
    p.arrow = load("arrow.png", true);
    p.splash = load("tarmo-splash.png", false);
    return p;
}

void freePictures(Pictures& p) {
    for (SDL_Surface** pic : {&p.background, &p.font, &p.arrow, &p.splash}) {
        if (*pic != nullptr) SDL_FreeSurface(*pic);
        *pic = nullptr;
    }
}

void refill(Menu& m) {
    // Expects s, e and v to be set already, with e - s no larger than the number of slots.
    deleteArray(m.slots, m.v);
    for (int i = 0; m.s + i < m.e; ++i) {
        std::strcpy(m.slots[i], m.list[m.s + i]->d_name);  // isRom bounds the length
    }
}

void key(Menu& m, SDLKey sym) {
    m.dirty = true;
    switch (sym) {
        case SDLK_TAB:
            m.chosen = 0;
            m.state = kDone;
            break;
        case SDLK_UP:
            m.arrowY -= kRowStep;
            m.r -= 1;
            // Above the top row the window slides instead of the arrow: s 3, e 12, row 0 becomes s
            // 2, e 11, still row 0. At the start of the list nothing moves.
            if (m.r < 0) {
                if (m.s > 0) {
                    m.s -= 1;
                    m.e -= 1;
                    refill(m);
                }
                m.arrowY = kArrowTop;
                m.r = 0;
            }
            break;
        case SDLK_DOWN:
            m.savedArrowY = m.arrowY;
            m.arrowY += kRowStep;
            // True on the last visible row, and also for an empty list. With 12 games and 9 rows
            // the window slides from 0-9 until it reaches 3-12, then stops.
            if (m.r > m.v - 2) {
                if (m.n >= m.e + 1) {
                    m.s += 1;
                    m.e += 1;
                    refill(m);
                }
                m.arrowY = m.savedArrowY;
            } else {
                m.r += 1;
            }
            break;
        case SDLK_LCTRL:
            if (m.v == 0) break;  // nothing to pick: stay in the menu
            m.chosen = 1;
            std::snprintf(nombreRom, sizeof nombreRom, "%s%s", romDir.c_str(), m.slots[m.r]);
            // Lets restoreSelection() find this game and row when the menu next opens.
            remembered.name = m.slots[m.r];
            remembered.row = m.r;
            m.state = kChosen;
            break;
        default: m.dirty = false; break;
    }
}

void pass(Menu& m, const Pictures& p, SDL_Surface* screen) {
    switch (m.state) {
        case kSplash: splashPass(m, p, screen); break;
        case kList: listPass(m, p, screen); break;
        case kChosen: m.state = kDone; break;
        default: break;
    }
    m.pass += 1;
}

std::int64_t idleFor(const Menu& m) {
    const std::uint32_t now = SDL_GetTicks();
    std::uint32_t at;
    if (m.state == kSplash) {
        at = m.splashEnd;
    } else if (m.holding) {
        at = m.repeatAt;
    } else {
        return -1;
    }
    // Signed for the same wrap reason as the splash; an overdue step gives 0, while -1 above means
    // that nothing is timed.
    const std::int32_t left = static_cast<std::int32_t>(at - now);
    return left > 0 ? left : 0;
}

void release(Menu& m) {
    // scandir allocates each entry and the array separately. Call this once per Menu, since n is
    // left as it was.
    for (int i = 0; i < m.n; ++i) std::free(m.list[i]);
    std::free(m.list);
    m.list = nullptr;
}

}  // namespace menu

char* selector(SDL_Surface* screen) {
    menu::Pictures pics = menu::loadPictures();
    drawImage(screen, pics.background, 0, 0);
    SDL_Flip(screen);

    menu::Menu m;
    SDL_ShowCursor(SDL_ENABLE);  // names can be clicked; a game has no use for the pointer
    while (m.state != menu::kDone) {
        menu::pass(m, pics, screen);
        if (m.state != menu::kSplash && m.state != menu::kList) continue;
        // There is still work to do that no event will announce, so sleeping now would delay the
        // redraw.
        if (m.refresh || (m.state == menu::kList && m.dirty)) continue;
        // Idle: sleep until input or the menu's own next step.
        SDL_Event ev;
        if (SDL_PeepEvents(&ev, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0) continue;
        const std::int64_t ms = menu::idleFor(m);
        // waitInput takes microseconds and idleFor gives milliseconds; 0 means a step is due, so
        // the loop goes straight on.
        if (ms != 0) menu::waitInput(ms < 0 ? -1 : ms * 1000);
    }

    SDL_ShowCursor(SDL_DISABLE);
    menu::release(m);
    menu::freePictures(pics);
    // The result points to the shared global buffer, which the next pick overwrites.
    return m.chosen ? nombreRom : nullptr;
}
