// vmu-headless's PNG pictures read back as RGB pixels, for the tests that look at them.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int w = 0, h = 0;  // 0 when the file could not be read
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[static_cast<size_t>((y * w + x) * 3)]; }
};

inline Picture read_png(const std::string& p) {
    Picture pic;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, p.c_str())) return pic;
    img.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr)) return pic;
    pic.w = static_cast<int>(img.width);
    pic.h = static_cast<int>(img.height);
    return pic;
}
