// RGB and RGBA pictures as PNG files through libpng.
#include "pngfile.h"

#include <png.h>

#include <vector>

#include "atomicfile.h"

namespace {

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode(std::FILE* fp, int w, int h, int colour_type, png_bytep* rows) {
    // With null handlers libpng keeps its default error handling, which prints the message and
    // jumps to the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in any later libpng call lands here with a nonzero result. Both pointers are set
    // before setjmp and not changed after it, so their values are still defined for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// channels must agree with colour_type, since libpng works out how many bytes to read per row from
// the type and width.
bool write_pixels(const std::string& path, int w, int h, int channels, int colour_type,
                  const uint8_t* pixels, std::string* why) {
    // The rows point into the caller's pixels, so nothing is copied; the cast is there because
    // libpng's row type is not const, though writing only reads them.
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(pixels + static_cast<size_t>(y) * w * channels);
    // Once the open succeeds, each return below goes through either atomic_abort or atomic_commit.
    AtomicFile f;
    if (!atomic_open(f, path, why)) return false;
    if (!encode(f.fp, w, h, colour_type, rows.data())) {
        atomic_abort(f);
        *why = path + ": can't write PNG";
        return false;
    }
    return atomic_commit(f, why);
}

}  // namespace

bool write_png_rgb(const std::string& path, int w, int h, const uint8_t* rgb, std::string* why) {
    return write_pixels(path, w, h, 3, PNG_COLOR_TYPE_RGB, rgb, why);
}

bool write_png_rgba(const std::string& path, int w, int h, const uint8_t* rgba, std::string* why) {
    return write_pixels(path, w, h, 4, PNG_COLOR_TYPE_RGBA, rgba, why);
}
