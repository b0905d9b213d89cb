// The LCD as a PNG through libpng: see lcdpng.h.
#include "lcdpng.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "atomicfile.h"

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
    LcdFrame f;
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) f.shade[y][x] = dots[y][x] ? 255 : 0;
    static const LcdColours plain = lcd_colours(LCD_PALETTES[0]);
    return write_lcd_png(path, f, plain, scale, false, why);
}

bool write_lcd_png(const std::string& path, const LcdFrame& f, const LcdColours& c, int scale,
                   bool dots, std::string* why) {
    const int w = LCD_W * scale, h = LCD_H * scale;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++)
        rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * w * 3];
    paint_lcd_rgb(f, c, scale, dots, pixels.data(), static_cast<size_t>(w) * 3);
    AtomicFile f_out;
    if (!atomic_open(f_out, path, why)) return false;
    if (!encode(f_out.fp, w, h, rows.data())) {
        atomic_abort(f_out);
        *why = path + ": can't write PNG";
        return false;
    }
    return atomic_commit(f_out, why);
}
