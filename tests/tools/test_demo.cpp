// The demo game, played on the core with the fake host: a key script goes through the title,
// a game with a point scored, the game over and the exit, and the LCD, the tones and the saved
// flash are checked on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "asm.h"
#include "fakehost.h"

namespace {

const std::string ROM = std::string(VMU_RUN_DIR) + "/roms/snake.vms";
const std::string SOURCE = std::string(VMU_SOURCE_DIR) + "/demo/snake.s";

enum Button { UP, DOWN, LEFT, RIGHT, A, B, MODE, SLEEP };

struct Key {
    int tick;
    int button;
    bool down;
};

// One play of an image: keys at given ticks (as the key poll of that tick sees them), the
// LCD kept at chosen ticks, and a tick limit.
struct Play {
    std::vector<Key> keys;
    std::vector<int> shots;
    int limit = 3000;
    std::function<void(int)> each_tick;  // after the scripted keys of a tick

    std::map<int, std::vector<std::string>> screens;
    int ticks = 0;
    bool exited = false;  // through the firmware's exit vector

    void run(const std::string& image) {
        fake_reset_all();
        host.set_local(2025, 3, 7, 14, 5, 9, 5);
        ASSERT_EQ(loadflash(image.c_str()), 1) << image;
        resetcpu();
        host.on_checkevents = [this] {
            ++ticks;
            for (const Key& k : keys)
                if (k.tick == ticks) (k.down ? keypress : keyrelease)(k.button);
            if (each_tick) each_tick(ticks);
            for (int s : shots)
                if (s == ticks) screens[s] = fake_lcd_rows();
            if (ticks >= limit) vm.salir = 1;
        };
        run_cpu();
        exited = vm.salir == 0;
    }
};

// A press and its release two ticks later.
void tap(Play& p, int tick, int button) {
    p.keys.push_back({tick, button, true});
    p.keys.push_back({tick + 2, button, false});
}

std::string picture(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

class Demo : public ::testing::Test {
  protected:
    static AsmResult source;
    static void SetUpTestSuite() { source = assemble_file(SOURCE); }

    void SetUp() override {
        ASSERT_TRUE(source.ok) << (source.errors.empty() ? "" : source.errors[0]);
        ASSERT_EQ(access(ROM.c_str(), R_OK), 0) << ROM << " was not built";
    }

    static int sym(const char* name) {
        auto it = source.symbols.find(name);
        EXPECT_NE(it, source.symbols.end()) << name;
        return it == source.symbols.end() ? 0 : it->second;
    }

    // Whether the text is drawn with the game's own font at (col, row), as draw_text does:
    // 4-pixel columns, glyph rows in bits 7-5 of the font table.
    static ::testing::AssertionResult shows(const std::vector<std::string>& lcd, int col, int row,
                                            const std::string& text) {
        const int font = sym("font");
        for (size_t i = 0; i < text.size(); i++)
            for (int y = 0; y < 5; y++) {
                const uint8_t g = source.image[font + (text[i] - ' ') * 5 + y];
                for (int x = 0; x < 4; x++) {
                    const char want = (g >> (7 - x)) & 1 ? '#' : '.';
                    const int px = 4 * (col + static_cast<int>(i)) + x;
                    if (lcd[row + y][px] != want)
                        return ::testing::AssertionFailure()
                               << "'" << text << "' not at column " << col << ", row " << row
                               << " (letter " << i << ")\n"
                               << picture(lcd);
                }
            }
        return ::testing::AssertionSuccess();
    }

    // Lit cells of the field (rows 6-31 in 2x2 cells), as strings of 24 characters.
    static int lit_cells(const std::vector<std::string>& lcd) {
        int n = 0;
        for (int cy = 0; cy < 13; cy++)
            for (int cx = 0; cx < 24; cx++) {
                const int y = 6 + 2 * cy, x = 2 * cx;
                n += lcd[y][x] == '#' && lcd[y][x + 1] == '#' && lcd[y + 1][x] == '#' &&
                     lcd[y + 1][x + 1] == '#';
            }
        return n;
    }

    static bool icon_lit(const std::vector<std::string>& lcd, int l) {
        for (int m = 0; m < 7; m++)
            for (int g = 0; g < 7; g++)
                if (lcd[33 + m][12 * l + 2 + g] == '#') return true;
        return false;
    }

    static std::string save_block() {
        const int a = sym("save_block");
        return std::string(reinterpret_cast<const char*>(vm.flash + a), 6);
    }
};

AsmResult Demo::source;

TEST_F(Demo, BuiltImageIsTheSourceAssembled) {
    std::ifstream f(ROM, std::ios::binary);
    std::string built((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(built, std::string(source.image.begin(), source.image.end()));
    // A bare game: at least the loader's minimum, below the file system blocks; the save block
    // is a 128-byte aligned block inside it.
    EXPECT_GE(built.size(), 1152u);
    EXPECT_LT(built.size(), 0x1E200u);
    EXPECT_EQ(sym("save_block") % 128, 0);
    EXPECT_LE(sym("save_block") + 128, static_cast<int>(built.size()));
    EXPECT_GE(sym("main"), 0x200);  // clear of the firmware's resume points
}

// Start, eat the food straight ahead, turn up into the wall, see the game over with the new
// record saved, and leave with MODE.
TEST_F(Demo, FullGameScoresSavesAndExits) {
    Play p;
    tap(p, 200, A);
    tap(p, 310, UP);
    tap(p, 700, MODE);
    p.shots = {175, 300, 640};
    p.run(ROM);

    ASSERT_TRUE(p.exited) << "still running at tick " << p.ticks;
    EXPECT_GE(p.ticks, 700);
    EXPECT_LT(p.ticks, 710);

    const auto& title = p.screens[175];
    EXPECT_TRUE(shows(title, 0, 19, "HI 000"));
    EXPECT_TRUE(shows(title, 7, 19, "14:05"));  // the clock, colon lit in this half second
    EXPECT_TRUE(shows(title, 2, 25, "PRESS A"));
    EXPECT_TRUE(icon_lit(title, 2));
    EXPECT_FALSE(icon_lit(title, 1));

    const auto& playing = p.screens[300];
    EXPECT_TRUE(shows(playing, 0, 0, "SC001  HI000"));
    EXPECT_EQ(lit_cells(playing), 4);  // three segments and the one the food added
    EXPECT_TRUE(icon_lit(playing, 1));
    EXPECT_FALSE(icon_lit(playing, 2));

    const auto& over = p.screens[640];
    EXPECT_TRUE(shows(over, 1, 2, "GAME OVER"));
    EXPECT_TRUE(shows(over, 1, 10, "SCORE 001"));
    EXPECT_TRUE(shows(over, 1, 18, "NEW RECORD"));
    EXPECT_TRUE(shows(over, 2, 26, "A:AGAIN"));

    EXPECT_EQ(save_block(), std::string("SNK1\x01\xa4", 6));
    // The tunes went out through timer 1: the start jingle's first note, then silence at the
    // end.
    const int c5 = sym("NOTE_C5");
    EXPECT_NE(std::find(host.sounds.begin(), host.sounds.end(), 32768 / (1536 - 6 * c5)),
              host.sounds.end());
    ASSERT_FALSE(host.sounds.empty());
    EXPECT_LT(host.sounds.back(), 0);
}

// The saved flash, loaded again, brings the record back to the title.
TEST_F(Demo, RecordSurvivesInTheFlash) {
    Play first;
    tap(first, 200, A);
    tap(first, 310, UP);
    tap(first, 700, SLEEP);
    first.run(ROM);
    ASSERT_TRUE(first.exited);

    char dir[] = "/tmp/vmudemoXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string dump = std::string(dir) + "/flash.vms";
    {
        std::ofstream out(dump, std::ios::binary);
        out.write(reinterpret_cast<const char*>(vm.flash), FLASH_SIZE);
    }
    Play again;
    again.shots = {175};
    again.limit = 180;
    again.run(dump);
    std::remove(dump.c_str());
    rmdir(dir);
    EXPECT_TRUE(shows(again.screens[175], 0, 19, "HI 001"));
}

TEST_F(Demo, BrokenSaveBlockCountsAsNoRecord) {
    // A check byte that does not match the score: the game starts from 0 and does not show
    // the stored number.
    std::string img(source.image.begin(), source.image.end());
    const int a = sym("save_block");
    img[a + 4] = 99;
    char path[] = "/tmp/vmudemoXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, img.data(), img.size()), static_cast<ssize_t>(img.size()));
    close(fd);
    Play p;
    p.shots = {175};
    p.limit = 180;
    p.run(path);
    std::remove(path);
    EXPECT_TRUE(shows(p.screens[175], 0, 19, "HI 000"));
}

TEST_F(Demo, PauseStopsTheSnakeAndModeLeavesAtOnce) {
    Play p;
    tap(p, 200, A);
    tap(p, 230, B);  // pause before the food is reached
    tap(p, 500, MODE);
    p.shots = {250, 450};
    p.run(ROM);
    ASSERT_TRUE(p.exited);
    EXPECT_LT(p.ticks, 510);
    EXPECT_TRUE(shows(p.screens[250], 3, 0, "PAUSED"));
    EXPECT_EQ(p.screens[250], p.screens[450]) << "the board moved while paused";
    EXPECT_EQ(save_block(), std::string("SNK1\x00\xa5", 6));  // nothing saved
}

// A pilot steers to each food as the game's own variables say where it is, until five points;
// then three quick turns (sideways, back, sideways back) make the snake bite its own body.
TEST_F(Demo, LongerGameSpeedsUpAndEndsByBitingItself) {
    auto var = [](const char* name) { return int(vm.ram[256 + sym(name)]); };  // RAM bank 1
    enum { D_UP = 1, D_DOWN, D_LEFT, D_RIGHT };
    auto reverse_of = [](int d) {
        return d == D_UP ? D_DOWN : d == D_DOWN ? D_UP : d == D_LEFT ? D_RIGHT : D_LEFT;
    };
    Play p;
    tap(p, 200, A);
    int last_press = -10, five_tick = 0, turns = 0, turn = 1, side = 0, back = 0, bite_tick = 0;
    int speed_at_five = 0;
    std::vector<std::string> at_five, over;
    auto press = [&](int t, int d) {
        keypress(d - 1);
        last_press = t;
        turn = d;
        turns++;
    };
    p.each_tick = [&](int t) {
        if (t == last_press + 2) keyrelease(turn - 1);
        if (t < 220) return;
        if (bite_tick) {
            if (t == bite_tick + 250) over = fake_lcd_rows();
            if (t == bite_tick + 260) keypress(MODE);
            return;
        }
        const int d = var("dir"), hx = var("hx"), hy = var("hy");
        if (!five_tick && var("score") < 5) {
            const int fx = var("fx"), fy = var("fy");
            int want = fx > hx ? D_RIGHT : fx < hx ? D_LEFT : fy > hy ? D_DOWN : D_UP;
            if (want == reverse_of(d))
                want = d >= D_LEFT ? (hy > 6 ? D_UP : D_DOWN) : (hx > 12 ? D_LEFT : D_RIGHT);
            if (want != d && var("q0") == 0 && t - last_press >= 20) press(t, want);
            return;
        }
        if (!five_tick) {
            five_tick = t;
            speed_at_five = var("speed");
            back = reverse_of(d);
            side = d >= D_LEFT ? (hy >= 2 ? D_UP : D_DOWN) : (hx >= 2 ? D_LEFT : D_RIGHT);
            turns = 0;
            press(t, side);
            return;
        }
        if (t == five_tick + 3) at_five = fake_lcd_rows();
        if (d != turn || var("q0") != 0) return;  // the last turn is not made yet
        if (turns == 1)
            press(t, back);
        else if (turns == 2)
            press(t, reverse_of(side));
        else
            bite_tick = t;
    };
    p.run(ROM);

    ASSERT_TRUE(p.exited) << "still running at tick " << p.ticks;
    ASSERT_NE(five_tick, 0) << "five points were not reached";
    EXPECT_EQ(speed_at_five, 7);  // one step faster after five points
    ASSERT_FALSE(at_five.empty());
    EXPECT_TRUE(shows(at_five, 0, 0, "SC005  HI000"));
    EXPECT_EQ(lit_cells(at_five), 8);  // three segments and five more
    ASSERT_FALSE(over.empty()) << "the snake did not bite itself";
    EXPECT_TRUE(shows(over, 1, 2, "GAME OVER"));
    EXPECT_TRUE(shows(over, 1, 10, "SCORE 005"));
    EXPECT_TRUE(shows(over, 1, 18, "NEW RECORD"));
    EXPECT_EQ(save_block(), std::string("SNK1\x05\xa0", 6));
}

TEST_F(Demo, SleepOnTheTitleLeaves) {
    Play p;
    tap(p, 120, SLEEP);
    p.run(ROM);
    ASSERT_TRUE(p.exited);
    EXPECT_LT(p.ticks, 130);
}

}  // namespace
