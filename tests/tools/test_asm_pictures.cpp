// .include icon and .include sprite: pictures drawn here, written as real PNG and GIF files,
// and the bytes the header and the sprite get from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "asm.h"
#include "tempdir.h"

#if VMU_ASM_PICTURES
#include <gif_lib.h>
#include <png.h>
#endif

namespace {

class Pictures : public TempDir {
  protected:
    AsmResult run(const std::string& src) { return assemble_file(put("main.s", src)); }
};

#if VMU_ASM_PICTURES

constexpr uint32_t CLEAR = 0x00000000, RED = 0xFFFF0000, WHITE = 0xFFFFFFFF, BLACK = 0xFF000000;

// w*h pixels 0xAARRGGBB as a PNG.
void write_png(const std::string& path, int w, int h, const std::vector<uint32_t>& px) {
    std::vector<uint8_t> rgba;
    for (uint32_t c : px)
        for (int sh : {16, 8, 0, 24}) rgba.push_back(static_cast<uint8_t>(c >> sh));
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr));
}

struct GifFrame {
    int left, top, w, h;
    std::vector<uint8_t> idx;  // into the colour table; 3 is transparent
};

// An animated GIF of 4 colours (red, white, black, and index 3 transparent).
void write_gif(const std::string& path, int w, int h, const std::vector<GifFrame>& frames) {
    int err = 0;
    GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
    ASSERT_NE(g, nullptr);
    const GifColorType colours[4] = {{255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 255, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(g, true);
    ASSERT_EQ(EGifPutScreenDesc(g, w, h, 2, 0, map), GIF_OK);
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = 20;
        gcb.TransparentColor = 3;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ASSERT_EQ(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
        ASSERT_EQ(EGifPutImageDesc(g, f.left, f.top, f.w, f.h, false, nullptr), GIF_OK);
        std::vector<uint8_t> row(static_cast<size_t>(f.w));
        for (int y = 0; y < f.h; y++) {
            for (int x = 0; x < f.w; x++) row[x] = f.idx[static_cast<size_t>(y) * f.w + x];
            ASSERT_EQ(EGifPutLine(g, row.data(), f.w), GIF_OK);
        }
    }
    GifFreeMapObject(map);
    ASSERT_EQ(EGifCloseFile(g, &err), GIF_OK);
}

TEST_F(Pictures, IconFromAPngFillsTheHeaderFrom0x40) {
    std::vector<uint32_t> px(32 * 32, CLEAR);
    px[1] = RED;
    px[2] = 0xFF10F0E0;  // each channel the nearest of 16 levels: 0xF1ED (high nibbles: F1FE)
    px[32 * 31 + 31] = WHITE;
    write_png(dir + "/Icon.png", 32, 32, px);
    AsmResult r = run(".org $240\n.include icon \"icon.png\"\n.byte $ee\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    ASSERT_EQ(r.warnings.size(), 1u);  // the name's case
    const uint8_t* h = &r.image[0x240];
    EXPECT_EQ(h[0] | h[1] << 8, 1);   // icon count
    EXPECT_EQ(h[2] | h[3] << 8, 10);  // speed when none is given
    for (int k = 4; k < 0x20; k++) EXPECT_EQ(h[k], 0) << k;
    // A PNG without a colour table: colours as they first appear (transparent, red, the
    // rounded one, white); the rest 0.
    const std::vector<int> pal = {0x0000, 0xFF00, 0xF1ED, 0xFFFF, 0};
    for (size_t k = 0; k < pal.size(); k++)
        EXPECT_EQ(h[0x20 + 2 * k] | h[0x21 + 2 * k] << 8, pal[k]);
    EXPECT_EQ(h[0x40], 0x01);  // dots 0 and 1: colours 0 and 1, the left in the high nibble
    EXPECT_EQ(h[0x41], 0x20);
    EXPECT_EQ(h[0x40 + 511], 0x03);
    EXPECT_EQ(h[0x40 + 512], 0xEE);  // the icon takes 0x20 + 0x20 + 512 bytes
}

TEST_F(Pictures, AnimatedGifGivesOneFramePerImage) {
    // Image 1 fills the icon red; image 2 draws a white 2x1 bar at (4, 2) over it, the rest
    // of its rectangle transparent, so the red shows through in frame 2.
    GifFrame a{0, 0, 32, 32, std::vector<uint8_t>(32 * 32, 0)};
    GifFrame b{4, 2, 3, 1, {1, 1, 3}};
    write_gif(dir + "/anim.gif", 32, 32, {a, b});
    AsmResult r = run(".include icon \"anim.gif\" speed = 5\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    const std::vector<uint8_t>& m = r.image;
    EXPECT_EQ(m[0] | m[1] << 8, 2);
    EXPECT_EQ(m[2] | m[3] << 8, 5);
    EXPECT_EQ(m[0x20] | m[0x21] << 8, 0xFF00);  // red first, then white
    EXPECT_EQ(m[0x22] | m[0x23] << 8, 0xFFFF);
    const size_t f1 = 0x40, f2 = 0x40 + 512, row2 = 2 * 16;
    EXPECT_EQ(m[f1 + row2 + 2], 0x00);
    EXPECT_EQ(m[f2 + row2 + 2], 0x11);  // dots 4 and 5 white
    EXPECT_EQ(m[f2 + row2 + 3], 0x00);  // dot 6 transparent in image 2: red stays
    EXPECT_EQ(m[f2], 0x00);
}

// A palette PNG of the colours given, dots by their entry.
void write_palette_png(const std::string& path, const std::vector<uint32_t>& colours,
                       const std::vector<uint8_t>& idx) {
    std::vector<uint8_t> map;
    for (uint32_t c : colours)
        for (int sh : {16, 8, 0, 24}) map.push_back(static_cast<uint8_t>(c >> sh));
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = img.height = 32;
    img.format = PNG_FORMAT_RGBA_COLORMAP;
    img.colormap_entries = static_cast<png_uint_32>(colours.size());
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, idx.data(), 0, map.data()));
}

TEST_F(Pictures, IconsKeepThePicturesOwnColourTable) {
    // The GIF's table is red, white, black, transparent; the dots use black first and never
    // red: the palette is still the table in its order, the transparent entry $0000.
    GifFrame f{0, 0, 32, 32, std::vector<uint8_t>(32 * 32, 2)};
    f.idx[1] = 1;
    f.idx[2] = 3;
    write_gif(dir + "/t.gif", 32, 32, {f});
    AsmResult r = run(".include icon \"t.gif\"\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    const std::vector<int> gif_pal = {0xFF00, 0xFFFF, 0xF000, 0x0000};
    for (size_t k = 0; k < gif_pal.size(); k++)
        EXPECT_EQ(r.image[0x20 + 2 * k] | r.image[0x21 + 2 * k] << 8, gif_pal[k]) << k;
    EXPECT_EQ(r.image[0x40], 0x21);  // dots 0 and 1: black (2), white (1)
    EXPECT_EQ(r.image[0x41], 0x32);  // transparent (3), black

    // A palette PNG likewise, each channel the nearest of 16 levels: $90 is 8, $99 9.
    std::vector<uint8_t> idx(32 * 32, 1);
    idx[0] = 2;
    write_palette_png(dir + "/p.png", {0xFF909090, 0xFF000000, 0xFF99F0E0}, idx);
    r = run(".include icon \"p.png\"\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    const std::vector<int> png_pal = {0xF888, 0xF000, 0xF9ED, 0};
    for (size_t k = 0; k < png_pal.size(); k++)
        EXPECT_EQ(r.image[0x20 + 2 * k] | r.image[0x21 + 2 * k] << 8, png_pal[k]) << k;
    EXPECT_EQ(r.image[0x40], 0x21);
}

TEST_F(Pictures, SpriteDotsRowByRow) {
    // 10x3: dark dots lit, light and transparent ones not; each row padded to two bytes.
    std::vector<uint32_t> px(10 * 3, WHITE);
    px[0] = BLACK;
    px[9] = 0xFF404040;       // dark grey: lit
    px[10 + 1] = 0x80000000;  // half transparent black: still lit
    px[10 + 2] = 0x7F000000;  // more transparent: not
    px[20 + 8] = RED;         // luminance 76: lit
    write_png(dir + "/s.png", 10, 3, px);
    AsmResult r = run(".include sprite \"s.png\"\n.include sprite \"s.png\" header=\"no\"\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(std::vector<uint8_t>(r.image.begin(), r.image.begin() + 14),
              (std::vector<uint8_t>{10, 3, 0x80, 0x40, 0x40, 0x00, 0x00, 0x80, 0x80, 0x40, 0x40,
                                    0x00, 0x00, 0x80}));
}

TEST_F(Pictures, BadPicturesAreErrors) {
    std::vector<uint32_t> many(32 * 32, BLACK);
    // Blues of the 16 levels a channel keeps, and red.
    for (int k = 0; k < 16; k++) many[k] = 0xFF000000u | static_cast<uint32_t>(k * 17);
    many[16] = RED;
    write_png(dir + "/many.png", 32, 32, many);
    write_png(dir + "/small.png", 16, 16, std::vector<uint32_t>(16 * 16, RED));
    write_png(dir + "/wide.png", 256, 1, std::vector<uint32_t>(256, RED));
    std::ofstream(dir + "/text.png") << "hello\n";
    struct Case {
        const char* src;
        const char* error;  // a part of the first error
    };
    const Case cases[] = {
        {".include icon \"many.png\"\n",
         "many.png': an icon has at most 16 colours, this picture 17"},
        {".include icon \"small.png\"\n", "an icon is 32x32 pixels, this picture 16x16"},
        {".include sprite \"wide.png\"\n", "at most 255x255 pixels, this picture 256x1"},
        {".include icon \"text.png\"\n", "text.png': neither a PNG nor a GIF"},
        {".include icon \"none.png\"\n", "none.png': cannot open: No such file"},
        {".include icon \"small.png\" speed\n", "unknown option 'speed' for .include icon"},
        {".include sprite \"wide.png\" header=maybe\n", "header must be \"yes\" or \"no\""},
        {".include icon small.png\n", "needs a file name in double quotes"},
    };
    for (const Case& c : cases) {
        AsmResult r = run(c.src);
        ASSERT_FALSE(r.errors.empty()) << c.src;
        EXPECT_NE(r.errors[0].find(c.error), std::string::npos) << c.src << " -> " << r.errors[0];
    }
    // A sprite without its size bytes may be wider.
    EXPECT_TRUE(run(".include sprite \"wide.png\" header=\"no\"\n").ok);
}

// Damaged files the picture libraries refuse, each an error naming the file and no crash.
TEST_F(Pictures, DamagedPicturesAreErrors) {
    const std::string screen = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) +
                               std::string("\0\0\0\xff\xff\xff", 6);  // 1x1, two colours
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"six.gif", "GIF89a", "six.gif': not a readable GIF"},
        {"screen.gif", screen, "screen.gif': not a readable GIF"},
        // An image whose header asks for 65535x65535 pixels that never come.
        {"huge.gif", screen + std::string(",\0\0\0\0\xff\xff\xff\xff\x00\x02", 11),
         "GIF image 1 of 65535x65535 pixels is out of range"},
        {"cut.gif", screen + std::string(",\0\0\0\0\x01\x00\x01\x00\x00\x02\x02", 12),
         "cut.gif': not a readable GIF"},
        {"noimage.gif", screen + ";", "GIF without an image"},
        {"four.png", "\x89PNG", "four.png': not a readable PNG"},
        {"head.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16),
         "head.png': not a readable PNG"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir + "/" + c.name, std::ios::binary) << c.bytes;
        AsmResult r = run(std::string(".include icon \"") + c.name + "\"\n");
        ASSERT_FALSE(r.errors.empty()) << c.name;
        EXPECT_NE(r.errors[0].find(c.error), std::string::npos) << c.name << " -> " << r.errors[0];
    }
}

#else

TEST_F(Pictures, WithoutThePictureLibrariesTheBuildSaysSo) {
    AsmResult r = run(".include icon \"icon.gif\"\n");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("built without picture support"), std::string::npos) << r.errors[0];
}

#endif

}  // namespace
