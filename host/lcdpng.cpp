// The LCD as a PNG through libpng: see lcdpng.h.
#include "lcdpng.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "atomicfile.h"
#include "lcdcolours.h"

namespace {


// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode(std::FILE* fp, int w, int h, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_lcd_png(const std::string& path, const uint8_t dots[LCD_H][LCD_W], int scale,
                   std::string* why) {
    const int w = LCD_W * scale, h = LCD_H * scale;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++) {
        uint8_t* row = &pixels[static_cast<size_t>(y) * w * 3];
        rows[static_cast<size_t>(y)] = row;
        for (int x = 0; x < w; x++) {
            const Rgb& c = dots[y / scale][x / scale] ? LCD_LIT : LCD_UNLIT;
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        }
    }
    AtomicFile f;
    if (!atomic_open(f, path, why)) return false;
    if (!encode(f.fp, w, h, rows.data())) {
        atomic_abort(f);
        *why = path + ": can't write PNG";
        return false;
    }
    return atomic_commit(f, why);
}
