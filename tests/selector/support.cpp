/*
 * Paints test pictures whose colours encode glyph cell numbers, and turns pixels read back from a
 * surface into those numbers and into text. makeTestSheet colours its cells with cellRed and
 * cellGreen, and cellAt undoes that arithmetic on what rgbAt and pixelAt read, so both sides must
 * change together. ScratchDir moves the whole process into a new directory; its file and dir, like
 * writeTestPictures, use relative names, so one has to be alive when they run.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "glyphs.h"

SDL_Surface* screen = nullptr;

void openScreen() {
    if (screen != nullptr) return;
    // The final 0 keeps a driver already named in the environment. SDL looks at the variable while
    // it starts video, so it must be set before SDL_Init.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
    screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    if (screen == nullptr) throw std::runtime_error(SDL_GetError());
}

// The low five bits of k fill the top of the byte, the part a 16-bit pixel keeps: k = 45 gives 13
// << 3 = 104.
Uint8 cellRed(int k) {
    return static_cast<Uint8>((k & 31) << 3);
}
// Carries the rest of k: 45 >> 5 = 1 gives 0x90. The constant 0x80 is the mark cellAt checks for.
Uint8 cellGreen(int k) {
    return static_cast<Uint8>(0x80 | ((k >> 5) << 4));
}

SDL_Surface* makeTestSheet(int bpp) {
    SDL_Surface* s =
        SDL_CreateRGBSurface(SDL_SWSURFACE, glyphs::kSheetWidth, glyphs::kCell, bpp, 0, 0, 0, 0);
    for (int k = 0; k < glyphs::kSheetWidth / glyphs::kCell; ++k) {
        SDL_Rect r{static_cast<Sint16>(k * glyphs::kCell), 0, glyphs::kCell, glyphs::kCell};
        const bool none = k == 0 || k == 3;
        SDL_FillRect(s, &r,
                     none ? SDL_MapRGB(s->format, 255, 0, 255)
                          : SDL_MapRGB(s->format, cellRed(k), cellGreen(k), kCellBlue));
    }
    return s;
}

Uint32 pixelAt(SDL_Surface* s, int x, int y) {
    // Rows lie pitch bytes apart, which can be more than width times pixel size. The point must be
    // on the surface.
    const Uint8* p =
        static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
        case 1: return *p;
        case 2: {
            Uint16 v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
        default: {
            Uint32 v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

void rgbAt(SDL_Surface* s, int x, int y, Uint8& r, Uint8& g, Uint8& b) {
    SDL_GetRGB(pixelAt(s, x, y), s->format, &r, &g, &b);
}

int cellAt(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b;
    rgbAt(s, x, y, r, g, b);
    if ((b & 0xF8) != kCellBlue || (g & 0xE0) != 0x80) return -1;  // 16-bit read-back sets low bits
    // Red 104 and green 0x90 give 13 + 32 * 1 = 45 again.
    return (r >> 3) + 32 * ((g & 0x70) >> 4);
}

std::string textAt(SDL_Surface* s, int x, int y, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        // Samples a dot inside the cell, so text shifted by a pixel or two still reads the same;
        // exact corners need cellAt.
        const int k = cellAt(s, x + 8 * i + 3, y + 3);
        char c = ' ';
        for (int code = 1; code < 128 && k >= 0; ++code) {
            if (glyphs::offset(code) == k * glyphs::kCell) c = static_cast<char>(code);
        }
        if (k >= 0 && c == ' ') c = '#';  // a cell that belongs to no character
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/vmu-menu-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
    old_ = cwd;
    // The old directory is saved before this move, and "roms" is made after it because dir() takes
    // a relative name.
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
    dir("roms");
}

static void removeTree(const std::string& p) {
    if (DIR* d = opendir(p.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            // Children go first, since rmdir removes only an empty directory.
            removeTree(p + "/" + e->d_name);
        }
        closedir(d);
        rmdir(p.c_str());
    } else {
        unlink(p.c_str());
    }
}

ScratchDir::~ScratchDir() {
    // Steps out of the tree before deleting it. A failure is only printed, as a destructor must
    // not throw.
    if (chdir(old_.c_str()) != 0) std::perror("chdir");
    removeTree(path_);
}

void ScratchDir::file(const std::string& name, size_t size) const {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + name);
    for (size_t i = 0; i < size; ++i) std::fputc(0, f);
    std::fclose(f);
}

void ScratchDir::dir(const std::string& name) const {
    if (mkdir(name.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + name);
}

static void savePlain(const char* file, int w, int h, const Uint8 (&c)[3]) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0, 0, 0, 0);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, c[0], c[1], c[2]));
    SDL_SaveBMP(s, file);
    SDL_FreeSurface(s);
}

void writeTestPictures() {
    savePlain("background.png", 320, 240, kBackground);
    savePlain("arrow.png", kArrowW, kArrowH, kArrow);
    savePlain("tarmo-splash.png", 320, 240, kSplash);
    SDL_Surface* sheet = makeTestSheet(24);
    SDL_SaveBMP(sheet, "font.png");
    SDL_FreeSurface(sheet);
}
