/*
 * Decodes a PNG or GIF into frames of 0xAARRGGBB pixels and packs such a picture into icon or
 * sprite bytes. read_picture chooses the decoder by the file's first bytes and leaves the Picture
 * empty on failure. icon_bytes first tries the picture's own colour table through by_table and
 * otherwise numbers the reduced colours itself; sprite_bytes thresholds the first frame to one bit
 * a dot. Both packers rely on frames of width * height pixels, and sprite_bytes on at least one
 * frame, which a successful read provides.
 */
#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if VMU_ASM_PICTURES
#include <gif_lib.h>
#include <png.h>

#include "readfile.h"

namespace {

// Far past an icon or a sprite; keeps a damaged header from asking for gigabytes.
constexpr int MAX_SIDE = 4096;
// Each GIF image stores a copy of the whole canvas, so the number of images has to be bounded as
// well as their size.
constexpr size_t MAX_FRAMES = 256;

// The begin call reads only the header, so the size can be checked before a pixel buffer is
// allocated; the finish call then converts to whatever format was set in between.
bool read_png(const std::vector<uint8_t>& bytes, Picture& out, std::string& err) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        err = std::string("not a readable PNG: ") + img.message;
        return false;
    }
    if (img.width == 0 || img.height == 0 || img.width > MAX_SIDE || img.height > MAX_SIDE) {
        png_image_free(&img);
        err = "PNG of " + std::to_string(img.width) + "x" + std::to_string(img.height) +
              " pixels is out of range";
        return false;
    }
    if (img.format & PNG_FORMAT_FLAG_COLORMAP) {
        // A palette PNG: its entries in their order, and each dot by its entry.
        img.format = PNG_FORMAT_RGBA_COLORMAP;
        // Both sizes follow from img.format, so it must be set first: here one byte a dot and four
        // a table entry.
        std::vector<uint8_t> idx(PNG_IMAGE_SIZE(img)), map(PNG_IMAGE_COLORMAP_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, idx.data(), 0, map.data())) {
            err = std::string("not a readable PNG: ") + img.message;
            png_image_free(&img);
            return false;
        }
        out.width = static_cast<int>(img.width);
        out.height = static_cast<int>(img.height);
        for (size_t k = 0; k < img.colormap_entries; k++) {
            const uint8_t* p = &map[k * 4];
            // The library gives R, G, B, A bytes; 11 22 33 FF becomes 0xFF112233.
            out.palette.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 |
                                  uint32_t{p[1]} << 8 | p[2]);
        }
        // An index past the table becomes a transparent dot instead of a read beyond the palette.
        std::vector<uint32_t> px(idx.size());
        for (size_t k = 0; k < px.size(); k++)
            px[k] = idx[k] < out.palette.size() ? out.palette[idx[k]] : 0;
        out.frames.push_back(std::move(px));
        return true;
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

// The library has no text for some of its codes (and none for 0).
std::string gif_error(int code) {
    const char* s = GifErrorString(code);
    return s ? s : "error " + std::to_string(code);
}

// A read position over bytes it does not own; both must outlive the GifFileType that reads through
// them.
struct GifInput {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* to, int n) {
    GifInput& in = *static_cast<GifInput*>(gif->UserData);
    // at never passes the size, so the subtraction cannot wrap. Near the end fewer bytes than
    // asked are returned, which giflib takes as a failed read.
    const size_t k = std::min(static_cast<size_t>(n < 0 ? 0 : n), in.bytes.size() - in.at);
    std::memcpy(to, in.bytes.data() + in.at, k);
    in.at += k;
    return static_cast<int>(k);
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int code = 0;
        DGifCloseFile(gif, &code);
    }
};

// Record by record rather than the library's whole-file read, which sizes each image's
// buffer from its header before a pixel is there: a 20-byte file could ask for 4 GiB.
bool read_gif(const std::vector<uint8_t>& bytes, Picture& out, std::string& err) {
    GifInput in{bytes};
    int code = 0;
    GifFileType* gif = DGifOpen(&in, gif_read, &code);
    if (!gif) {
        err = "not a readable GIF: " + gif_error(code);
        return false;
    }
    // Closes gif on every return below; declared after in, it is destroyed first, while the input
    // still exists.
    GifCloser closer{gif};
    const int w = gif->SWidth, h = gif->SHeight;
    if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE) {
        err = "GIF of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is out of range";
        return false;
    }
    // Reads gif->Error when called, so it must follow the failing library call directly.
    const auto bad = [&] {
        err = "not a readable GIF: " + gif_error(gif->Error);
        return false;
    };
    out.width = w;
    out.height = h;
    // Frames are drawn over one another as a viewer shows them, starting from transparent.
    std::vector<uint32_t> canvas(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    GraphicsControlBlock gcb{};
    // A zeroed block would make colour 0 transparent, so "none" has to be set explicitly, here and
    // after each image.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    std::vector<GifPixelType> raster;
    // Each turn takes one record: an extension may set gcb for the next image, an image is drawn
    // and stored as a frame, and the terminator ends the loop.
    while (true) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return bad();
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int ext_code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &ext_code, &ext) != GIF_OK) return bad();
            // ext[0] is the length of the block and its data starts at ext + 1.
            if (ext_code == GRAPHICS_EXT_FUNC_CODE && ext &&
                DGifExtensionToGCB(ext[0], ext + 1, &gcb) != GIF_OK)
                return bad();
            // The remaining sub-blocks must be read up to the null one before the next record can
            // be asked for.
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return bad();
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return bad();
        const GifImageDesc& d = gif->Image;
        const int n = static_cast<int>(out.frames.size()) + 1;
        // An image has its own size apart from the screen's, and raster is allocated from it.
        if (d.Width <= 0 || d.Height <= 0 || d.Width > MAX_SIDE || d.Height > MAX_SIDE) {
            err = "GIF image " + std::to_string(n) + " of " + std::to_string(d.Width) + "x" +
                  std::to_string(d.Height) + " pixels is out of range";
            return false;
        }
        if (out.frames.size() >= MAX_FRAMES) {
            err = "GIF of more than " + std::to_string(MAX_FRAMES) + " images";
            return false;
        }
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) {
            err = "GIF image " + std::to_string(n) + " has no colour table";
            return false;
        }
        if (out.frames.empty()) {  // the table the icon keeps, in its order
            for (int k = 0; k < map->ColorCount; k++) {
                const GifColorType& c = map->Colors[k];
                // Only the first image's table is kept. When a later image brings a colour that is
                // not in it, by_table fails and icon_bytes numbers the colours itself.
                out.palette.push_back((k == gcb.TransparentColor ? 0u : 0xFF000000u) |
                                      uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue);
            }
        }
        raster.assign(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height), 0);
        // An interlaced image comes in four passes of rows.
        static constexpr int START[] = {0, 4, 2, 1}, STEP[] = {8, 8, 4, 2};
        // For a height of 10 the passes bring rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
        // and 9.
        const int passes = d.Interlace ? 4 : 1;
        for (int p = 0; p < passes; p++)
            for (int y = d.Interlace ? START[p] : 0; y < d.Height; y += d.Interlace ? STEP[p] : 1)
                if (DGifGetLine(gif, &raster[static_cast<size_t>(y) * d.Width], d.Width) != GIF_OK)
                    return bad();
        // Kept from before the drawing, because DISPOSE_PREVIOUS restores this state afterwards.
        const std::vector<uint32_t> before = canvas;
        for (int y = 0; y < d.Height; y++) {
            for (int x = 0; x < d.Width; x++) {
                const int cx = d.Left + x, cy = d.Top + y;
                // An image may reach past the screen; those dots are dropped.
                if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                const int idx = raster[static_cast<size_t>(y) * d.Width + x];
                // What earlier images drew shows through here. Tested before the table's range, so
                // the transparent index may lie outside the table.
                if (idx == gcb.TransparentColor) continue;
                if (idx >= map->ColorCount) {
                    err = "GIF image " + std::to_string(n) + " uses a colour past its table";
                    return false;
                }
                const GifColorType& c = map->Colors[idx];
                canvas[static_cast<size_t>(cy) * w + cx] =
                    0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
            }
        }
        // The frame is stored before disposal, which only changes what the next image is drawn on.
        out.frames.push_back(canvas);
        // The background is cleared to transparent, not to the file's background colour, and only
        // where the image lies within the screen.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = d.Top; y < d.Top + d.Height && y < h; y++)
                for (int x = d.Left; x < d.Left + d.Width && x < w; x++)
                    if (x >= 0 && y >= 0) canvas[static_cast<size_t>(y) * w + x] = 0;
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
        // A control block speaks for the one image after it.
        gcb = GraphicsControlBlock{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    }
    if (out.frames.empty()) {
        err = "GIF without an image";
        return false;
    }
    return true;
}

}  // namespace

bool read_picture(const std::string& path, Picture& out, std::string& err) {
    out = Picture{};
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(path, FileKind::Picture, &bytes, &why)) {
        // The caller names the file.
        const bool taken = errno == EFBIG || errno == ENODEV;
        // why must begin with the path and two more characters, which are cut off here. For the
        // two errno values above, the reason stands without "cannot open".
        err = (taken ? "" : "cannot open: ") + why.substr(path.size() + 2);
        return false;
    }
    // The size tests keep memcmp within the data, so a shorter file ends up as neither kind.
    bool ok = false;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0)
        ok = read_png(bytes, out, err);
    else if (bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                                   std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        ok = read_gif(bytes, out, err);
    else
        err = "neither a PNG nor a GIF";
    if (!ok) out = Picture{};
    return ok;
}

#else

// Empties out like the other build's version does on failure; the packers below are compiled in
// both builds.
bool read_picture(const std::string&, Picture& out, std::string& err) {
    out = Picture{};
    err = "this vmu-asm was built without picture support (libpng and giflib)";
    return false;
}

#endif

namespace {

// The nearest of the 16 levels 0, 17, ..., 255: $90 is 8 (136), not its high nibble 9.
unsigned level(uint32_t v) {
    // Adding 127 rounds to the nearest level: 8 gives 247 / 255 = 0 and 9 gives 262 / 255 = 1. The
    // mask lets callers pass a colour that is shifted but not cut down.
    return ((v & 0xFF) * 15 + 127) / 255;
}

uint16_t argb4444(uint32_t c) {
    // Transparent dots become one colour whatever their RGB. Otherwise each channel is reduced:
    // 0x80FF0000 gives 0x8F00.
    if ((c >> 24) == 0) return 0;
    return static_cast<uint16_t>(level(c >> 24) << 12 | level(c >> 16) << 8 | level(c >> 8) << 4 |
                                 level(c));
}

// Each dot as an entry of the picture's own table (a transparent dot as its transparent
// entry): false when some dot is none of its first 16.
bool by_table(const Picture& pic, std::vector<std::vector<uint8_t>>& index) {
    // index must come in with one empty list a frame. On false it is left partly filled, and the
    // caller has to reset it.
    constexpr size_t COLOURS = 16;
    if (pic.palette.empty()) return false;
    for (size_t f = 0; f < pic.frames.size(); f++) {
        for (uint32_t px : pic.frames[f]) {
            size_t k = 0;
            // The first matching entry wins, so duplicates later in the table are not used; two
            // transparent colours match whatever their RGB.
            while (k < pic.palette.size() && k < COLOURS &&
                   !(pic.palette[k] == px || ((px >> 24) == 0 && (pic.palette[k] >> 24) == 0)))
                k++;
            if (k == pic.palette.size() || k == COLOURS) return false;
            index[f].push_back(static_cast<uint8_t>(k));
        }
    }
    return true;
}

void put16(std::vector<uint8_t>& out, unsigned v) {
    // Low byte first: 0x8F00 is written as 00 8F.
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
    const bool table = by_table(pic, index);
    if (table) {
        // Entries that become equal at 4 bits stay separate, since the dots already hold their
        // table positions.
        for (size_t k = 0; k < pic.palette.size() && k < COLOURS; k++)
            palette.push_back(argb4444(pic.palette[k]));
    } else {
        // Drops what by_table filled in before it met a dot it could not place.
        index.assign(pic.frames.size(), {});
    }
    for (size_t f = 0; f < pic.frames.size() && !table; f++) {
        for (uint32_t px : pic.frames[f]) {
            // Colours are compared after reduction, so 0xFF909090 and 0xFF8A8A8A both count as
            // 0xF888 and share an entry.
            const uint16_t c = argb4444(px);
            size_t k = 0;
            while (k < palette.size() && palette[k] != c) k++;
            if (k == palette.size()) palette.push_back(c);
            index[f].push_back(static_cast<uint8_t>(k));
        }
    }
    // An index above 255 was cut to a byte in the loop, but so many colours are refused here
    // before any index is used.
    if (palette.size() > COLOURS) {
        err = "an icon has at most 16 colours, this picture " + std::to_string(palette.size()) +
              " (counted at 4 bits a channel)";
        return false;
    }
    out.clear();
    put16(out, static_cast<unsigned>(pic.frames.size()));
    put16(out, static_cast<unsigned>(speed));
    // These 28 zero bytes follow the 4 already written, so the colours start at offset 32.
    out.resize(out.size() + 2 + 2 + 4 + 20, 0);  // eyecatch, CRC, data size, reserved
    // Padding to 16 entries keeps the first frame at offset 64 however few colours there are.
    palette.resize(COLOURS, 0);
    for (uint16_t c : palette) put16(out, c);
    // A frame's 1024 dots make 512 bytes, and their even number means fr[k + 1] exists; dots 3 and
    // 10 give 0x3A.
    for (const std::vector<uint8_t>& fr : index)
        for (size_t k = 0; k < fr.size(); k += 2)
            out.push_back(static_cast<uint8_t>(fr[k] << 4 | fr[k + 1]));
    return true;
}

bool sprite_bytes(const Picture& pic, bool header, std::vector<uint8_t>& out, std::string& err) {
    // Each size byte holds at most 255; without the header there is no such limit.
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
    // Only the first frame is used, so an animated GIF gives its first image.
    const std::vector<uint32_t>& px = pic.frames[0];
    for (int y = 0; y < pic.height; y++) {
        // Each row starts a new byte: a width of 10 takes two, the second using only its top two
        // bits.
        for (int x0 = 0; x0 < pic.width; x0 += 8) {
            uint8_t b = 0;
            for (int x = x0; x < x0 + 8 && x < pic.width; x++) {
                const uint32_t c = px[static_cast<size_t>(y) * pic.width + x];
                // The weights add up to 1000, so luma stays within 0 to 255: pure red gives 76 and
                // is lit, pure green gives 149 and is not.
                const uint32_t luma =
                    (299 * ((c >> 16) & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF)) / 1000;
                if ((c >> 24) >= 128 && luma < 128) b |= static_cast<uint8_t>(0x80 >> (x - x0));
            }
            out.push_back(b);
        }
    }
    return true;
}
