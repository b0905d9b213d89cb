// The LCD on the host screen: single pixels at every depth, and dots at twice the size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dingoo.h"
#include "host.h"

namespace {

// Points `screen` at a surface of the given depth for one test, filled with a known byte.
class ScreenAt {
  public:
    ScreenAt(int w, int h, int bpp) {
        saved_ = screen;
        surface_ = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, 0, 0, 0, 0);
        std::memset(surface_->pixels, 0xEE, static_cast<size_t>(surface_->pitch) * h);
        screen = surface_;
    }
    ~ScreenAt() {
        screen = saved_;
        SDL_FreeSurface(surface_);
    }
    ScreenAt(const ScreenAt&) = delete;
    ScreenAt& operator=(const ScreenAt&) = delete;

    const Uint8* at(int x, int y) const {
        return static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch +
               x * surface_->format->BytesPerPixel;
    }
    // Every byte of the surface, to check that nothing else changed.
    std::vector<Uint8> bytes() const {
        const Uint8* p = static_cast<const Uint8*>(surface_->pixels);
        return std::vector<Uint8>(p, p + surface_->pitch * surface_->h);
    }
    // The pixel at (x, y) as a value in the surface's format.
    uint32_t pixel(int x, int y) const {
        const Uint8* p = at(x, y);
        switch (surface_->format->BytesPerPixel) {
            case 1: return *p;
            case 2: return *static_cast<const Uint16*>(static_cast<const void*>(p));
            case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
            default: return *static_cast<const Uint32*>(static_cast<const void*>(p));
        }
    }

  private:
    SDL_Surface* saved_;
    SDL_Surface* surface_;
};

struct DepthCase {
    int bpp;
    uint32_t value;
    std::vector<Uint8> bytes;  // at increasing addresses
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.bpp << " bpp";
}

class PutPixelDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(PutPixelDepth, StoresTheValueAtItsPlaceOnly) {
    const DepthCase& c = GetParam();
    ScreenAt s(7, 5, c.bpp);
    std::vector<Uint8> want = s.bytes();
    const int bpp = c.bpp / 8;
    const size_t off = static_cast<size_t>(3 * screen->pitch + 5 * bpp);
    for (size_t i = 0; i < c.bytes.size(); ++i) want[off + i] = c.bytes[i];

    putpixel(5, 3, c.value);
    EXPECT_EQ(s.bytes(), want);
}

// The word stores follow the host's byte order; three bytes go lowest first on any host, and
// bits above the depth are dropped.
std::vector<Uint8> native(uint32_t v, int n) {
    std::vector<Uint8> b(n);
    if (n == 2) {
        Uint16 w = static_cast<Uint16>(v);
        std::memcpy(b.data(), &w, 2);
    } else {
        std::memcpy(b.data(), &v, 4);
    }
    return b;
}

INSTANTIATE_TEST_SUITE_P(Depths, PutPixelDepth,
                         ::testing::Values(DepthCase{8, 0x123456A5, {0xA5}},
                                           DepthCase{16, 0x1234BEEF, native(0xBEEF, 2)},
                                           DepthCase{24, 0xFF332211, {0x11, 0x22, 0x33}},
                                           DepthCase{32, 0x89ABCDEF, native(0x89ABCDEF, 4)}),
                         [](const ::testing::TestParamInfo<DepthCase>& i) {
                             return std::to_string(i.param.bpp) + "bpp";
                         });

TEST(PutPixel, OutsideTheSurfaceChangesNothing) {
    ScreenAt s(320, 240, 16);
    const std::vector<Uint8> before = s.bytes();
    const int outside[][2] = {{320, 0}, {0, 240}, {-1, 0}, {0, -1}, {320, 240}, {-5, 300}};
    for (const auto& p : outside) putpixel(p[0], p[1], 0x1234);
    EXPECT_EQ(s.bytes(), before);
}

TEST(PutPixel, CornersAreInside) {
    ScreenAt s(320, 240, 16);
    const int corners[][2] = {{0, 0}, {319, 0}, {0, 239}, {319, 239}};
    for (const auto& p : corners) {
        putpixel(p[0], p[1], 0x0A0B);
        EXPECT_EQ(s.pixel(p[0], p[1]), 0x0A0Bu) << p[0] << "," << p[1];
    }
}

class VmPutPixel : public ::testing::Test {
  protected:
    void SetUp() override {
        init_colours();
        ASSERT_NE(fg, bg);
    }
    ScreenAt s_{320, 240, 16};

    // The host pixels (x0..x1, y0..y1) all hold `colour` and the ring around them is untouched.
    void expect_block(int x0, int y0, uint32_t colour) {
        for (int y = y0 - 1; y <= y0 + 2; ++y) {
            for (int x = x0 - 1; x <= x0 + 2; ++x) {
                const bool inside = x >= x0 && x <= x0 + 1 && y >= y0 && y <= y0 + 1;
                EXPECT_EQ(s_.pixel(x, y), inside ? colour : 0xEEEEu) << x << "," << y;
            }
        }
    }
};

TEST_F(VmPutPixel, ColoursAreTheMappedSkinColours) {
    EXPECT_EQ(fg, SDL_MapRGB(screen->format, 71, 19, 120) & 0xFFFF);
    EXPECT_EQ(bg, SDL_MapRGB(screen->format, 87, 137, 117) & 0xFFFF);
}

TEST_F(VmPutPixel, CornerDotsLandAtTwiceTheSize) {
    vmputpixel(0, 0, 1);
    expect_block(36, 85, fg);
    vmputpixel(47, 39, 0);
    expect_block(130, 163, bg);
}

TEST_F(VmPutPixel, OnlyBitZeroPicksTheColour) {
    const struct {
        int value;
        bool lit;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {0xFE, false}, {-1, true}};
    for (const auto& c : cases) {
        vmputpixel(10, 20, c.value);
        EXPECT_EQ(s_.pixel(56, 125), c.lit ? fg : bg) << c.value;
        EXPECT_EQ(s_.pixel(57, 126), c.lit ? fg : bg) << c.value;
    }
}

}  // namespace
