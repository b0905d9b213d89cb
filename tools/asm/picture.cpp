#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if VMU_ASM_PICTURES
#include <gif_lib.h>
#include <png.h>

namespace {

// Far past an icon or a sprite; keeps a damaged header from asking for gigabytes.
constexpr int MAX_SIDE = 4096;
constexpr size_t MAX_FRAMES = 256;

bool read_png(const std::string& path, Picture& out, std::string& err) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        err = std::string("not a readable PNG: ") + img.message;
        return false;
    }
    if (img.width == 0 || img.height == 0 || img.width > MAX_SIDE || img.height > MAX_SIDE) {
        png_image_free(&img);
        err = "PNG of " + std::to_string(img.width) + "x" + std::to_string(img.height) +
              " pixels is out of range";
        return false;
    }
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
        err = std::string("not a readable PNG: ") + img.message;
        png_image_free(&img);
        return false;
    }
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    std::vector<uint32_t> px(buf.size() / 4);
    for (size_t k = 0; k < px.size(); k++) {
        const uint8_t* p = &buf[k * 4];
        px[k] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    out.frames.push_back(std::move(px));
    return true;
}

bool read_gif(const std::string& path, Picture& out, std::string& err) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) {
        err = std::string("not a readable GIF: ") + GifErrorString(code);
        return false;
    }
    auto close = [&] { DGifCloseFile(gif, &code); };
    if (gif->SWidth > MAX_SIDE || gif->SHeight > MAX_SIDE) {
        err = "GIF of " + std::to_string(gif->SWidth) + "x" + std::to_string(gif->SHeight) +
              " pixels is out of range";
        close();
        return false;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        err = std::string("not a readable GIF: ") + GifErrorString(gif->Error);
        close();
        return false;
    }
    const int w = gif->SWidth, h = gif->SHeight;
    if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE || gif->ImageCount < 1 ||
        static_cast<size_t>(gif->ImageCount) > MAX_FRAMES) {
        err = "GIF of " + std::to_string(w) + "x" + std::to_string(h) + " pixels and " +
              std::to_string(gif->ImageCount) + " images is out of range";
        close();
        return false;
    }
    out.width = w;
    out.height = h;
    // Frames are drawn over one another as a viewer shows them, starting from transparent.
    std::vector<uint32_t> canvas(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int n = 0; n < gif->ImageCount; n++) {
        const SavedImage& im = gif->SavedImages[n];
        const GifImageDesc& d = im.ImageDesc;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, n, &gcb);
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) {
            err = "GIF image " + std::to_string(n + 1) + " has no colour table";
            close();
            return false;
        }
        const std::vector<uint32_t> before = canvas;
        for (int y = 0; y < d.Height; y++) {
            for (int x = 0; x < d.Width; x++) {
                const int cx = d.Left + x, cy = d.Top + y;
                if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                const int idx = im.RasterBits[static_cast<size_t>(y) * d.Width + x];
                if (idx == gcb.TransparentColor) continue;
                if (idx >= map->ColorCount) {
                    err = "GIF image " + std::to_string(n + 1) + " uses a colour past its table";
                    close();
                    return false;
                }
                const GifColorType& c = map->Colors[idx];
                canvas[static_cast<size_t>(cy) * w + cx] =
                    0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
            }
        }
        out.frames.push_back(canvas);
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = d.Top; y < d.Top + d.Height && y < h; y++)
                for (int x = d.Left; x < d.Left + d.Width && x < w; x++)
                    if (x >= 0 && y >= 0) canvas[static_cast<size_t>(y) * w + x] = 0;
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    close();
    return true;
}

}  // namespace

bool read_picture(const std::string& path, Picture& out, std::string& err) {
    out = Picture{};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    unsigned char magic[6] = {0};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n >= 4 && std::memcmp(magic, "\x89PNG", 4) == 0) return read_png(path, out, err);
    if (n >= 6 && (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0))
        return read_gif(path, out, err);
    err = "neither a PNG nor a GIF";
    return false;
}

#else

bool read_picture(const std::string&, Picture& out, std::string& err) {
    out = Picture{};
    err = "this vmu-asm was built without picture support (libpng and giflib)";
    return false;
}

#endif

namespace {

uint16_t argb4444(uint32_t c) {
    if ((c >> 24) == 0) return 0;
    return static_cast<uint16_t>((c >> 28) << 12 | ((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 |
                                 ((c >> 4) & 0xF));
}

void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

bool icon_bytes(const Picture& pic, int speed, std::vector<uint8_t>& out, std::string& err) {
    constexpr int SIDE = 32, COLOURS = 16;
    if (pic.width != SIDE || pic.height != SIDE) {
        err = "an icon is 32x32 pixels, this picture " + std::to_string(pic.width) + "x" +
              std::to_string(pic.height);
        return false;
    }
    std::vector<uint16_t> palette;
    std::vector<std::vector<uint8_t>> index(pic.frames.size());
    for (size_t f = 0; f < pic.frames.size(); f++) {
        for (uint32_t px : pic.frames[f]) {
            const uint16_t c = argb4444(px);
            size_t k = 0;
            while (k < palette.size() && palette[k] != c) k++;
            if (k == palette.size()) palette.push_back(c);
            index[f].push_back(static_cast<uint8_t>(k));
        }
    }
    if (palette.size() > COLOURS) {
        err = "an icon has at most 16 colours, this picture " + std::to_string(palette.size()) +
              " (counted at 4 bits a channel)";
        return false;
    }
    out.clear();
    put16(out, static_cast<unsigned>(pic.frames.size()));
    put16(out, static_cast<unsigned>(speed));
    out.resize(out.size() + 2 + 2 + 4 + 20, 0);  // eyecatch, CRC, data size, reserved
    palette.resize(COLOURS, 0);
    for (uint16_t c : palette) put16(out, c);
    for (const std::vector<uint8_t>& fr : index)
        for (size_t k = 0; k < fr.size(); k += 2)
            out.push_back(static_cast<uint8_t>(fr[k] << 4 | fr[k + 1]));
    return true;
}

bool sprite_bytes(const Picture& pic, bool header, std::vector<uint8_t>& out, std::string& err) {
    if (header && (pic.width > 255 || pic.height > 255)) {
        err = "a sprite with its size bytes is at most 255x255 pixels, this picture " +
              std::to_string(pic.width) + "x" + std::to_string(pic.height);
        return false;
    }
    out.clear();
    if (header) {
        out.push_back(static_cast<uint8_t>(pic.width));
        out.push_back(static_cast<uint8_t>(pic.height));
    }
    const std::vector<uint32_t>& px = pic.frames[0];
    for (int y = 0; y < pic.height; y++) {
        for (int x0 = 0; x0 < pic.width; x0 += 8) {
            uint8_t b = 0;
            for (int x = x0; x < x0 + 8 && x < pic.width; x++) {
                const uint32_t c = px[static_cast<size_t>(y) * pic.width + x];
                const uint32_t luma =
                    (299 * ((c >> 16) & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF)) / 1000;
                if ((c >> 24) >= 128 && luma < 128) b |= static_cast<uint8_t>(0x80 >> (x - x0));
            }
            out.push_back(b);
        }
    }
    return true;
}
