// The LCD as the panel shows it, from games written here: a two-picture flipper's three steady
// shades, a block drawn row by row never shown half drawn at full contrast, a still game's
// smooth picture the same file as its sharp one, and the palettes and dot look in vmu-headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "asm.h"
#include "fakehost.h"
#include "picture.h"

namespace {

std::string source(const char* name) {
    return std::string(VMU_SOURCE_DIR) + "/tests/games/" + name;
}

std::vector<uint8_t> game(const char* name) {
    const AsmResult r = assemble_file(source(name));
    EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    return r.image;
}

// Runs an image on the core in the hardware profile with shades, a frame a tick, calling
// at_tick after each frame.
void play_smooth(const std::vector<uint8_t>& image, int ticks,
                 const std::function<void(int)>& at_tick) {
    fake_reset_all();
    vm.profile = Profile::Hardware;
    hooks.lcd_shades = true;
    std::copy(image.begin(), image.end(), vm.flash);
    vm.gamesize = static_cast<int32_t>(image.size());
    resetcpu();
    int t = 0;
    host.on_checkevents = [&] {
        lcd_shade_frame();
        at_tick(++t);
        if (t >= ticks) vm.salir = 1;
    };
    run_cpu();
}

int shade(int x, int y) {
    return vm.shades.shade[y][x];
}

TEST(LcdGames, TwoPicturesFlippedAt80HzShowThreeSteadyShades) {
    int lo = 255, hi = 0, most_step = 0, last = -1, torn = 0, flips = 0, last_sharp = -1;
    play_smooth(game("lcd_flip2.s"), 300, [&](int t) {
        // The sharp drawing shows the two pictures, whole, as before.
        int lit = 0;
        for (int x = 8; x < 16; x++) lit += host.lcd[0][x];
        if (lit != 0 && lit != 8) torn++;
        if (last_sharp >= 0 && lit != last_sharp) flips++;
        last_sharp = lit;
        EXPECT_EQ(host.lcd[0][0], 1);
        EXPECT_EQ(host.lcd[0][16], 0);
        if (t < 100) return;  // settling
        for (int x = 0; x < 8; x++) {
            ASSERT_EQ(shade(x, 0), 255) << "tick " << t;
            ASSERT_EQ(shade(16 + x, 0), 0) << "tick " << t;
            ASSERT_EQ(shade(8 + x, 0), shade(8, 0)) << "one byte, one shade";
        }
        const int s = shade(8, 0);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        if (last >= 0) most_step = std::max(most_step, std::abs(s - last));
        last = s;
    });
    EXPECT_EQ(torn, 0);
    EXPECT_GT(flips, 100) << "the sharp pictures flip as often as ticks show them";
    // Half lit, steady within a tenth from frame to frame: what remains is the flips' 40 Hz
    // through the panel's response, which a slow panel shows too (some 12% peak to peak).
    EXPECT_GE(lo, 128 - 18);
    EXPECT_LE(hi, 128 + 18);
    EXPECT_LE(most_step, 26);
}

TEST(LcdGames, ABlockDrawnRowByRowIsNeverShownHalfDrawnAtFullContrast) {
    int half_drawn_sharp = 0, frames = 0;
    play_smooth(game("lcd_sprite.s"), 400, [&](int) {
        // Where the block is drawn, the sharp picture shows rows 0-7 of one column.
        for (int col = 0; col < 6; col++) {
            int rows_sharp = 0, full = 0, faint = 0;
            for (int y = 0; y < 8; y++) {
                rows_sharp += host.lcd[y][8 * col];
                const int s = shade(8 * col, y);
                full += s == 255;
                faint += s < 128;
            }
            if (rows_sharp > 0 && rows_sharp < 8) half_drawn_sharp++;
            EXPECT_FALSE(full > 0 && faint > 0) << "column " << col << ": " << full
                                                << " rows at full contrast, " << faint << " faint";
        }
        frames++;
    });
    EXPECT_EQ(frames, 400);
    EXPECT_GT(half_drawn_sharp, 0) << "the sharp drawing does show it half drawn";
}

std::vector<uint8_t> bytes_of(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class LcdHeadless : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vmu-lcd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string path(const std::string& n) const { return dir_ + "/" + n; }
    // The game assembled into the scratch folder.
    std::string built(const char* name) {
        const std::vector<uint8_t> image = game(name);
        const std::string p = path(std::string(name) + ".vms");
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return p;
    }
    // The exit status: 3 when the tick limit ends the run.
    int run(const std::string& args) {
        const std::string cmd = std::string(VMU_HEADLESS) + " " + args + " >/dev/null 2>&1";
        const int s = std::system(cmd.c_str());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    std::string dir_;
};

TEST_F(LcdHeadless, AStillGamesSmoothPictureIsItsSharpOneOnceSettled) {
    const std::string g = built("still.s");
    for (const char* profile : {"", "--hardware"}) {
        SCOPED_TRACE(profile);
        ASSERT_EQ(run(std::string(profile) + " --ticks 100 --lcd sharp --screenshot " +
                      path("sharp.png") + " " + g),
                  3);
        ASSERT_EQ(run(std::string(profile) + " --ticks 100 --lcd smooth --screenshot " +
                      path("smooth.png") + " " + g),
                  3);
        EXPECT_FALSE(bytes_of(path("sharp.png")).empty());
        EXPECT_EQ(bytes_of(path("smooth.png")), bytes_of(path("sharp.png")));
    }
    // Early, the smooth picture is still rising: not the same.
    ASSERT_EQ(run("--ticks 3 --lcd smooth --screenshot " + path("early.png") + " " + g), 3);
    EXPECT_NE(bytes_of(path("early.png")), bytes_of(path("sharp.png")));
}

struct Look {
    const char* options;
    int x, y;  // a pixel of the picture at scale 3
    std::vector<int> rgb;
};

TEST_F(LcdHeadless, PalettesAndTheDotLookOnAFewPixels) {
    // still.s lights dot (0, 0) ($aa in $180) and leaves dot (1, 0) unlit.
    const std::string g = built("still.s");
    const Look looks[] = {
        {"", 0, 0, {71, 19, 120}},
        {"", 3, 0, {87, 137, 117}},
        {"--palette contrast", 0, 0, {0, 0, 0}},
        {"--palette contrast", 3, 0, {255, 255, 255}},
        {"--palette inverted", 0, 0, {255, 255, 255}},
        {"--palette panel", 0, 0, {38, 46, 40}},
        {"--palette panel", 3, 0, {150, 166, 140}},
        {"--palette contrast --dots", 1, 1, {0, 0, 0}},
        {"--palette contrast --dots", 2, 0, {255, 255, 255}},  // the gap
        {"--palette contrast --dots", 0, 2, {255, 255, 255}},
        {"--palette contrast --dots", 3, 0, {244, 244, 244}},  // an unlit dot, faintly
        {"--palette contrast --dots", 5, 0, {255, 255, 255}},
    };
    for (const Look& l : looks) {
        SCOPED_TRACE(l.options);
        ASSERT_EQ(run("--ticks 10 --lcd sharp --scale 3 " + std::string(l.options) +
                      " --screenshot " + path("p.png") + " " + g),
                  3);
        const Picture p = read_png(path("p.png"));
        ASSERT_EQ(p.w, 48 * 3);
        const uint8_t* got = p.at(l.x, l.y);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], l.rgb[i], 1) << l.x << "," << l.y;
    }
}

}  // namespace
