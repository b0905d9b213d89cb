// A table of games, each run for a number of ticks with a key script, and the hash of the LCD
// picture (icons included) it shows then. A change in the machine that alters what a game
// shows breaks its row; a row that is known to fail is marked and reported, not failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "asm.h"
#include "fakehost.h"

namespace {

enum Button { UP, DOWN, LEFT, RIGHT, A, B, MODE, SLEEP };

struct Key {
    int tick, button;
    bool down;
};

struct GameCase {
    const char* name;
    const char* source;  // assembled in the test, relative to the source tree
    const char* image;   // or a built image, relative to the run directory
    int ticks;
    std::vector<Key> keys;
    uint32_t hash;          // of the 48x40 dots, row by row
    bool known_failure;     // expected to differ; reported only
    bool pictures = false;  // includes pictures, which a build without libpng cannot read
};

void PrintTo(const GameCase& c, std::ostream* os) {
    *os << c.name;
}

uint32_t fnv1a(const std::vector<std::string>& rows) {
    uint32_t h = 2166136261u;
    for (const std::string& r : rows)
        for (char c : r) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

std::string picture(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

// Loads the image through the loader, as the program does, and runs it for c.ticks ticks.
std::vector<std::string> play(const GameCase& c, const std::string& path) {
    fake_reset_all();
    host.set_local(2025, 3, 7, 14, 5, 9, 5);
    EXPECT_EQ(loadflash(path.c_str()), 1) << path;
    resetcpu();
    int tick = 0;
    host.on_checkevents = [&] {
        ++tick;
        for (const Key& k : c.keys)
            if (k.tick == tick) (k.down ? keypress : keyrelease)(k.button);
        if (tick >= c.ticks) vm.salir = 1;
    };
    run_cpu();
    EXPECT_EQ(tick, c.ticks) << "the game left early";
    return fake_lcd_rows();
}

const GameCase games[] = {
    {"scroll", "tests/games/scroll.s", nullptr, 20, {}, 0xfa078e9du, false},
    {"timer0", "tests/games/timer0.s", nullptr, 200, {}, 0xf2382144u, false},
    {"clock", "tests/games/clock.s", nullptr, 320, {}, 0x83c40eb3u, false},
    {"wram", "tests/games/wram.s", nullptr, 10, {}, 0x3113d38au, false},
    {"snake-title", nullptr, "roms/snake.vms", 60, {}, 0xbb242b7fu, false},
    {"snake-play",
     nullptr,
     "roms/snake.vms",
     400,
     {{100, A, true}, {103, A, false}, {250, DOWN, true}, {253, DOWN, false}},
     0x5296e83bu,
     false},
    // Written wholly in the community's dialect; the pad moves the upper ship down a row.
    {"dialect-ship",
     "tests/games/dialect/ship.s",
     nullptr,
     60,
     {{20, DOWN, true}, {23, DOWN, false}},
     0xb247f7c5u,
     false,
     true},
};

class Games : public ::testing::TestWithParam<GameCase> {};

TEST_P(Games, PictureAfterTicks) {
    const GameCase& c = GetParam();
    std::string path;
    if (c.pictures && !VMU_ASM_PICTURES) GTEST_SKIP() << "built without picture support";
    if (c.source) {
        AsmResult r = assemble_file(std::string(VMU_SOURCE_DIR) + "/" + c.source);
        ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
        char tmpl[] = "/tmp/vmu-game-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(r.image.data()),
                   static_cast<std::streamsize>(r.image.size()));
    } else {
        path = std::string(VMU_RUN_DIR) + "/" + c.image;
    }
    const std::vector<std::string> rows = play(c, path);
    if (c.source) std::remove(path.c_str());
    const uint32_t h = fnv1a(rows);
    if (c.known_failure) {
        if (h != c.hash) std::printf("%s: known failure, hash %08x\n", c.name, h);
        return;
    }
    EXPECT_EQ(h, c.hash) << c.name << " shows, after " << c.ticks << " ticks (hash " << std::hex
                         << h << "):\n"
                         << picture(rows);
}

INSTANTIATE_TEST_SUITE_P(Table, Games, ::testing::ValuesIn(games),
                         [](const ::testing::TestParamInfo<GameCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
