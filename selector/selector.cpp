// The game menu: splash, then a scrolling nine-row list of the games in ./roms/.
#include "selector.h"

#include <SDL/SDL_image.h>
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dingoo.h"
#include "menu.h"

char nombreRom[256];
int start = 1;

int isRom(const struct dirent* entry) {
    const char* dot = std::strrchr(entry->d_name, '.');
    if (dot == nullptr) return 0;
    if (std::strcmp(dot, ".vms") != 0 && std::strcmp(dot, ".VMS") != 0) return 0;
    // A longer name cannot be put in nombreRom; leaving it out keeps every listed name pickable.
    return std::strlen(entry->d_name) <= static_cast<size_t>(menu::kMaxName) ? 1 : 0;
}

void deleteArray(char slots[][256], int n) {
    for (int i = 0; i < n; ++i) std::strcpy(slots[i], "0");
}

char* uppercase(const char* s) {
    const size_t len = std::strlen(s);
    char* up = static_cast<char*>(std::malloc(len + 1));
    if (up == nullptr) return nullptr;
    for (size_t i = 0; i <= len; ++i) {
        // toupper is defined only for unsigned char values (and EOF).
        up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return up;
}

void drawRomNames(SDL_Surface* dst, SDL_Surface* font, char slots[][256], int n) {
    for (int i = 0; i < n; ++i) {
        char* up = uppercase(slots[i]);
        if (up == nullptr) continue;
        drawText(font, dst, menu::kNameX, menu::kNameTop + menu::kRowStep * i, up);
        std::free(up);
    }
}

void drawImage(SDL_Surface* dst, SDL_Surface* src, int x, int y) {
    if (src == nullptr) return;
    SDL_Rect to{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(src->w),
                static_cast<Uint16>(src->h)};
    SDL_UpperBlit(src, nullptr, dst, &to);
}

namespace menu {
namespace {

SDL_Surface* load(const char* file, bool keyed) {
    SDL_Surface* pic = IMG_Load(file);
    if (pic == nullptr) {
        std::printf("IMG_Load failed: %s\n", SDL_GetError());
        return nullptr;
    }
    if (keyed) {
        SDL_SetColorKey(pic, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(pic->format, 255, 0, 255));
    }
    return pic;
}

void splashPass(Menu& m, const Pictures& p) {
    if (m.refresh) {
        if (start) {
            drawImage(screen, p.splash, 0, 0);
            SDL_Flip(screen);
            start = 0;
        }
        m.refresh = 0;
    }
    if (m.pass == kSplashPasses) {
        m.state = kList;
        m.refresh = 1;
    }
}

void readList(Menu& m) {
    m.n = scandir(kRomDir, &m.list, isRom, alphasort);
    if (m.n < 0) {  // unreadable directory: an empty list
        m.n = 0;
        m.list = nullptr;
    }
    if (m.n < kRows) {
        m.e = m.v = m.n;
    } else {
        m.v = kRows;
    }
    refill(m);
}

void listPass(Menu& m, const Pictures& p) {
    if (m.refresh) {
        readList(m);
        m.refresh = 0;
    }
    drawImage(screen, p.background, 0, 0);
    drawRomNames(screen, p.font, m.slots, m.v);
    drawImage(screen, p.arrow, kArrowX, m.arrowY);
    SDL_Flip(screen);

    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_KEYDOWN) key(m, ev.key.keysym.sym);
    }
}

}  // namespace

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
    deleteArray(m.slots, m.v);
    for (int i = 0; m.s + i < m.e; ++i) {
        std::strcpy(m.slots[i], m.list[m.s + i]->d_name);  // isRom bounds the length
    }
}

void key(Menu& m, SDLKey sym) {
    switch (sym) {
        case SDLK_TAB:
            m.chosen = 0;
            m.state = kDone;
            break;
        case SDLK_UP:
            m.arrowY -= kRowStep;
            m.r -= 1;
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
            std::snprintf(nombreRom, sizeof nombreRom, "%s%s", kRomDir, m.slots[m.r]);
            m.state = kChosen;
            break;
        default: break;
    }
}

void pass(Menu& m, const Pictures& p) {
    switch (m.state) {
        case kSplash: splashPass(m, p); break;
        case kList: listPass(m, p); break;
        case kChosen: m.state = kDone; break;
        default: break;
    }
    m.pass += 1;
}

void release(Menu& m) {
    for (int i = 0; i < m.n; ++i) std::free(m.list[i]);
    std::free(m.list);
    m.list = nullptr;
}

}  // namespace menu

char* selector() {
    menu::Pictures pics = menu::loadPictures();
    drawImage(screen, pics.background, 0, 0);
    SDL_Flip(screen);

    menu::Menu m;
    while (m.state != menu::kDone) menu::pass(m, pics);

    menu::release(m);
    menu::freePictures(pics);
    return m.chosen ? nombreRom : nullptr;
}
