// Shared pieces of the menu and font tests: a dummy-driver screen, test pictures whose glyph
// cells each have their own colour, reading back what was drawn, and a scratch directory.
#pragma once

#include <SDL/SDL.h>

#include <string>
#include <vector>

// The menu's surface: a 320x240x16 screen on the dummy driver, opened once per process.
extern SDL_Surface* screen;
void openScreen();

// Colour of glyph cell k (cell x offset 8k) in the test sheet; every cell is filled solid.
// Chosen to survive the 16-bit screen exactly.
Uint8 cellRed(int k);
Uint8 cellGreen(int k);
constexpr Uint8 kCellBlue = 0x40;

// A 416x8 sheet, cells 0 and 3 (no character) magenta, the rest solid cell colours.
SDL_Surface* makeTestSheet(int bpp);

// The cell drawn at (x, y) of s, by its colour; -1 for none of them.
int cellAt(SDL_Surface* s, int x, int y);
Uint32 pixelAt(SDL_Surface* s, int x, int y);
void rgbAt(SDL_Surface* s, int x, int y, Uint8& r, Uint8& g, Uint8& b);

// The text drawn by drawText with the test sheet from (x, y), read cell by cell for n cells;
// an undrawn cell reads as ' '.
std::string textAt(SDL_Surface* s, int x, int y, int n);

// A fresh directory under /tmp that the process works in until the object goes away.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    void file(const std::string& name, size_t size = 1152) const;
    void dir(const std::string& name) const;

  private:
    std::string path_, old_;
};

// Writes the test pictures into the working directory: a plain background, the test sheet, a
// solid arrow and a plain splash. IMG_Load reads them by content, so BMP data will do.
constexpr Uint8 kBackground[3] = {0, 0, 128};
constexpr Uint8 kArrow[3] = {255, 255, 0};
constexpr Uint8 kSplash[3] = {0, 255, 0};
constexpr int kArrowW = 16, kArrowH = 12;
void writeTestPictures();
