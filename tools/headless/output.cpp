// Pictures of the LCD as PNG (through libpng) and the tone stream as a WAV file.
#include <png.h>

#include <cstring>
#include <vector>

#include "runner.h"

namespace headless {

namespace {

// The program's LCD colours: lit and unlit dots.
constexpr uint8_t LIT[3] = {71, 19, 120};
constexpr uint8_t UNLIT[3] = {87, 137, 117};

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

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool write_png(const std::string& path, const uint8_t lcd[LCD_H][LCD_W], int scale) {
    const int w = LCD_W * scale, h = LCD_H * scale;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++) {
        uint8_t* row = &pixels[static_cast<size_t>(y) * w * 3];
        rows[static_cast<size_t>(y)] = row;
        for (int x = 0; x < w; x++)
            std::memcpy(row + 3 * x, lcd[y / scale][x / scale] ? LIT : UNLIT, 3);
    }
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = encode(fp, w, h, rows.data());
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) std::fprintf(stderr, "%s: can't write PNG\n", path.c_str());
    return ok;
}

namespace {
std::string wav_path;
}

bool wav_begin(const std::string& path) {
    run.wav = std::fopen(path.c_str(), "wb");
    if (!run.wav) {
        std::perror(path.c_str());
        return false;
    }
    wav_path = path;
    run.wav_start = run.h.wav_pos;
    uint8_t header[44] = {};  // sizes are filled in at the end
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);  // PCM
    put16(header + 22, 1);  // mono
    put32(header + 24, WAV_RATE);
    put32(header + 28, WAV_RATE * 2);
    put16(header + 32, 2);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    return std::fwrite(header, 1, sizeof header, run.wav) == sizeof header;
}

bool wav_finish() {
    if (!run.wav) return true;
    uint64_t data = run.h.wav_pos - run.wav_start;
    if (data > 0xFFFFFF00u) data = 0xFFFFFF00u;
    bool ok = true;
    uint8_t size[4];
    put32(size, static_cast<uint32_t>(36 + data));
    ok = ok && std::fseek(run.wav, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, run.wav) == 4;
    put32(size, static_cast<uint32_t>(data));
    ok = ok && std::fseek(run.wav, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, run.wav) == 4;
    ok = std::fclose(run.wav) == 0 && ok;
    run.wav = nullptr;
    if (!ok) std::fprintf(stderr, "%s: can't write WAV\n", wav_path.c_str());
    return ok;
}

}  // namespace headless
