// The LCD as a PNG: see lcdpng.h.
#include "lcdpng.h"

#include <vector>

#include "pngfile.h"

// Any nonzero dot counts as lit, becoming shade 255, and the overload below does the painting.
bool write_lcd_png(const std::string& path, const uint8_t dots[LCD_H][LCD_W], int scale,
                   std::string* why) {
    LcdFrame f;
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) f.shade[y][x] = dots[y][x] ? 255 : 0;
    // Built on the first call and kept, since it takes 512 colour mixes.
    static const LcdColours plain = lcd_colours(LCD_PALETTES[0]);
    return write_lcd_png(path, f, plain, scale, false, why);
}

bool write_lcd_png(const std::string& path, const LcdFrame& f, const LcdColours& c, int scale,
                   bool dots, std::string* why) {
    const int w = LCD_W * scale, h = LCD_H * scale;
    // Three bytes a pixel without row padding, as write_png_rgb reads them. The size uses scale as
    // given, so scale must be at least 1.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    paint_lcd_rgb(f, c, scale, dots, pixels.data(), static_cast<size_t>(w) * 3);
    return write_png_rgb(path, w, h, pixels.data(), why);
}
