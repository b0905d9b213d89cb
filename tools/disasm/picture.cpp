// A game's icon written as the picture `.include icon` reads: one frame as a palette PNG (its
// alphas in tRNS), two or three as a GIF of one image each, every image cleared after it is
// shown so that its transparent entry reads as $0000 in every frame.
#include "source.h"

#if VMU_DISASM_PICTURES
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>

namespace {

constexpr int SIDE = 32;

// Widens the four bits of c at shift to a byte: times 17 maps 0 to 0 and 15 to 255 exactly. For
// $F84C, shift 8 picks 8 and gives 136.
uint8_t level(uint16_t c, int shift) {
    return static_cast<uint8_t>(((c >> shift) & 15) * 17);
}

void png_put(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

bool write_png(const IconPicture& icon, std::vector<uint8_t>* out, std::string* err) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *err = "out of memory for the PNG";
        return false;
    }
    // libpng reports an error by jumping back here, so a failure in any later png call ends in
    // this branch; out may then hold part of a picture.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *err = "the PNG could not be made";
        return false;
    }
    png_set_write_fn(png, out, png_put, nullptr);
    png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    png_byte alpha[16];
    // All 16 entries are written whatever icon.colours says, with the top four bits of each as its
    // alpha.
    for (int k = 0; k < 16; k++) {
        const uint16_t c = icon.palette[static_cast<size_t>(k)];
        colours[k] = {level(c, 8), level(c, 4), level(c, 0)};
        alpha[k] = level(c, 12);
    }
    png_set_PLTE(png, info, colours, 16);
    png_set_tRNS(png, info, alpha, 16, nullptr);
    png_write_info(png, info);
    std::vector<png_byte> row(SIDE);
    for (int y = 0; y < SIDE; y++) {
        // One palette index a byte, matching the bit depth of 8 set above.
        for (int x = 0; x < SIDE; x++) row[x] = icon.frames[0][static_cast<size_t>(y * SIDE + x)];
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

int gif_put(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    // giflib takes a count other than n as a failed write.
    return n;
}

bool write_gif(const IconPicture& icon, std::vector<uint8_t>* out, std::string* err) {
    int code = 0;
    GifFileType* gif = EGifOpen(out, gif_put, &code);
    if (!gif) {
        *err = "the GIF could not be made";
        return false;
    }
    GifColorType colours[16];
    int clear = NO_TRANSPARENT_COLOR;
    for (int k = 0; k < icon.colours; k++) {
        const uint16_t c = icon.palette[static_cast<size_t>(k)];
        colours[k] = {level(c, 8), level(c, 4), level(c, 0)};
        // The first $0000 entry becomes the transparent one; with none, clear stays at
        // NO_TRANSPARENT_COLOR.
        if (c == 0 && clear == NO_TRANSPARENT_COLOR) clear = k;
    }
    // giflib wants a power of two here and returns null otherwise; icon_as_picture doubles its
    // table from 2, so 5 used colours arrive as 8.
    ColorMapObject* map = GifMakeMapObject(icon.colours, colours);
    // Graphics control extensions, which carry transparency and disposal, need GIF89a.
    EGifSetGifVersion(gif, true);
    bool ok = map && EGifPutScreenDesc(gif, SIDE, SIDE, 8, 0, map) == GIF_OK;
    for (const std::vector<uint8_t>& frame : icon.frames) {
        // The delay stays zero: the icon's speed goes into the source's .include line instead.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_BACKGROUND;
        gcb.TransparentColor = clear;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        // The extension applies to the image that follows it, so it has to be put first.
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, SIDE, SIDE, false, nullptr) == GIF_OK;
        std::vector<GifPixelType> row(SIDE);
        for (int y = 0; ok && y < SIDE; y++) {
            for (int x = 0; x < SIDE; x++) row[x] = frame[static_cast<size_t>(y * SIDE + x)];
            ok = EGifPutLine(gif, row.data(), SIDE) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // The close comes first in the expression so that it runs, and frees gif, even when an earlier
    // step failed.
    ok = EGifCloseFile(gif, &code) == GIF_OK && ok;
    if (!ok) *err = "the GIF could not be made";
    return ok;
}

}  // namespace

// Each frame must hold 32 * 32 = 1024 indexes below icon.colours; only the palette, frame and
// colour counts are checked here.
bool icon_picture_file(const IconPicture& icon, std::vector<uint8_t>* out, std::string* err) {
    out->clear();
    if (icon.palette.size() != 16 || icon.frames.empty() || icon.colours < 2 || icon.colours > 16) {
        *err = "no icon to draw";
        return false;
    }
    return icon.frames.size() == 1 ? write_png(icon, out, err) : write_gif(icon, out, err);
}

#else

// Without the libraries, main passes an empty stem, so the icon stays data and this is not reached
// from there.
bool icon_picture_file(const IconPicture&, std::vector<uint8_t>* out, std::string* err) {
    out->clear();
    *err = "this vmu-disasm was built without picture support (libpng and giflib)";
    return false;
}

#endif
