// The headless runner, end to end: hand-assembled games in temporary files, the program run as
// a user runs it, and its pictures, sound, traces and states read back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "headless_dir.h"
#include "picture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* CLOCK = "--clock \"2025-03-07 14:05:09\"";

using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void write_text(const fs::path& p, const std::string& s) {
    std::ofstream(p) << s;
}

// A bare game: code bytes placed at flash addresses, the rest zero.
struct Game {
    Bytes img = Bytes(2048, 0);
    Game& at(int addr, std::initializer_list<uint8_t> code) {
        for (uint8_t c : code) img[static_cast<size_t>(addr++)] = c;
        return *this;
    }
};

// Waits for the A button to go down and up again, then leaves through the exit vector.
const Game key_game = Game()
                          .at(0x0000, {0x7C, 0x4C, 0xFD})   // bp p3, 4, $0000
                          .at(0x0003, {0x9C, 0x4C, 0xFD})   // bn p3, 4, $0003
                          .at(0x0006, {0x23, 0x0D, 0x00})   // mov #$00, ext
                          .at(0x0009, {0x21, 0x01, 0xF0});  // jmpf $01f0

// Timer 1 running, the tone on and off at every base-timer interrupt, the LCD changing every
// pass, at the fast clock (a tick every 328 cycles).
const Game busy_game = Game()
                           .at(0x0000, {0x23, 0x0E, 0xA0})  // mov #$a0, ocr
                           .at(0x0003, {0x21, 0x00, 0x80})  // jmpf $0080
                           .at(0x001B, {0x21, 0x00, 0xC0})  // jmpf $00c0
                           .at(0x0080, {0x63, 0x80})        // inc $180
                           .at(0x0082, {0x01, 0xFC})        // br $0080
                           .at(0x00C0, {0x63, 0x81})        // inc $181
                           .at(0x00C2, {0x03, 0x81})        // ld $181
                           .at(0x00C4, {0x13, 0x1B})        // st t1lr
                           .at(0x00C6, {0xBE, 0x18})        // not1 t1cnt, 6
                           .at(0x00C8, {0xB0});             // reti

class Headless : public HeadlessDir {
  protected:
    std::string game(const std::string& name, const Game& g) {
        write_file(dir / name, g.img);
        return path(name);
    }
};

// The summary's tick count.
long summary_ticks(const std::string& out) {
    const size_t p = out.rfind("ticks ");
    return p == std::string::npos ? -1 : std::strtol(out.c_str() + p + 6, nullptr, 10);
}

constexpr uint8_t LIT[3] = {71, 19, 120};
constexpr uint8_t UNLIT[3] = {87, 137, 117};

// Dot (x, y) of an LCD picture at scale s: 1 lit, 0 unlit, -1 neither or not one colour.
int dot(const Picture& p, int x, int y, int s) {
    const uint8_t* c = p.at(x * s, y * s);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++)
            if (std::memcmp(p.at(x * s + i, y * s + j), c, 3) != 0) return -1;
    if (std::memcmp(c, LIT, 3) == 0) return 1;
    if (std::memcmp(c, UNLIT, 3) == 0) return 0;
    return -1;
}

TEST_F(Headless, ScreenshotShowsTheKnownPicture) {
    const std::string g = game("pic.vms", Game()
                                              .at(0x0000, {0x23, 0x80, 0x80})  // mov #$80, $180
                                              .at(0x0003, {0x23, 0x85, 0x01})  // mov #$01, $185
                                              .at(0x0006, {0x23, 0x86, 0xFF})  // mov #$ff, $186
                                              .at(0x0009, {0x23, 0xFB, 0x3C})  // mov #$3c, $1fb
                                              .at(0x000C, {0x01, 0xFE}));      // br $000c
    const Result r =
        run(std::string(CLOCK) + " --ticks 2 --scale 3 --screenshot " + path("shot.png") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    const Picture p = read_png(path("shot.png"));
    ASSERT_EQ(p.w, 48 * 3);
    ASSERT_EQ(p.h, 40 * 3);

    // What the reset lights (icon 1) and what the game wrote.
    static const uint8_t icon1[7] = {0xFF, 0x83, 0x93, 0xBB, 0x93, 0xBB, 0xFF};
    auto lit = [](int x, int y) {
        if (y == 0) return x == 0 || x == 47;
        if (y == 1) return x < 8;
        if (y == 15) return x >= 42 && x <= 45;
        if (y >= 33 && x >= 14 && x <= 20) return ((icon1[y - 33] >> (7 - (x - 14))) & 1) != 0;
        return false;
    };
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 48; x++) EXPECT_EQ(dot(p, x, y, 3), lit(x, y) ? 1 : 0) << x << "," << y;
}

TEST_F(Headless, FramesAreEveryRefreshFromTheReset) {
    const std::string g = game("pic.vms", Game()
                                              .at(0x0000, {0x23, 0x80, 0x80})  // mov #$80, $180
                                              .at(0x0003, {0x01, 0xFE}));      // br $0003
    const Result r =
        run(std::string(CLOCK) + " --ticks 5 --scale 1 --frames " + path("frames") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    // The reset draws once, the first tick redraws the changed LCD, the others change nothing.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "frames"))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"frame-000001.png", "frame-000002.png"}));
    EXPECT_EQ(dot(read_png(path("frames/frame-000001.png")), 0, 0, 1), 0);
    EXPECT_EQ(dot(read_png(path("frames/frame-000002.png")), 0, 0, 1), 1);
    EXPECT_EQ(dot(read_png(path("frames/frame-000001.png")), 14, 33, 1), 1);  // icon 1
}

// The display off and on some 50 times a tick, its memory written in both halves: without
// --frames the runner is drawn only the changed dots, yet ends with the same picture and state
// (its frame count included) as with every refresh written, straight or through a saved state.
TEST_F(Headless, OnlyChangedDotsDrawnGiveTheSamePictureAndState) {
    const std::string g = game("switch.vms", Game()
                                                 .at(0x0000, {0x23, 0x27, 0x00})  // mov #0, vccr
                                                 .at(0x0003, {0x62, 0x30})        // inc $30
                                                 .at(0x0005, {0x02, 0x30})        // ld $30
                                                 .at(0x0007, {0x13, 0x80})        // st $180
                                                 .at(0x0009, {0x22, 0x31, 0x14})  // mov #20, $31
                                                 .at(0x000C, {0x52, 0x31, 0xFD})  // dbnz $31, $0c
                                                 .at(0x000F, {0x23, 0x27, 0x80})  // mov #$80, vccr
                                                 .at(0x0012, {0x13, 0x81})        // st $181
                                                 .at(0x0014, {0x22, 0x31, 0x32})  // mov #50, $31
                                                 .at(0x0017, {0x52, 0x31, 0xFD})  // dbnz $31, $17
                                                 .at(0x001A, {0x01, 0xE4}));      // br $0000
    const std::string common = std::string(CLOCK) + " --scale 1 ";
    auto outputs = [&](const std::string& tag) {
        return " --screenshot " + path(tag + ".png") + " --save-state " + path(tag + ".state");
    };
    ASSERT_EQ(
        run(common + "--ticks 20 --frames " + path("frames") + outputs("every") + " " + g).status,
        TICK_LIMIT);
    ASSERT_EQ(run(common + "--ticks 20" + outputs("changed") + " " + g).status, TICK_LIMIT);
    ASSERT_EQ(run(common + "--ticks 9" + outputs("part") + " " + g).status, TICK_LIMIT);
    ASSERT_EQ(
        run(common + "--ticks 20" + outputs("resumed") + " --load-state " + path("part.state"))
            .status,
        TICK_LIMIT);
    size_t frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "frames")) frames += e.is_regular_file();
    EXPECT_GT(frames, 20u * 50);
    for (const char* tag : {"changed", "resumed"}) {
        EXPECT_EQ(read_file(path(std::string(tag) + ".png")), read_file(path("every.png"))) << tag;
        EXPECT_EQ(read_file(path(std::string(tag) + ".state")), read_file(path("every.state")))
            << tag;
    }
}

TEST_F(Headless, KeyScriptReachesTheGameOnItsTick) {
    const std::string g = game("keys.vms", key_game);
    struct Case {
        const char* script;
        long ticks;  // when the run ends
        int status;  // 0 when the game exits (or quit is pressed), else the tick limit's
    } cases[] = {
        {"5 a down\n9 a up\n", 9, 0},  // exit right after the release
        {"# in order within a tick\n5 a down\n5 b down\n9 a up\n", 9, 0},
        {"5 a down\n\n12 b down\n17 a up\n", 17, 0},
        {"5 a down\n", 20, TICK_LIMIT},  // never released: the tick limit stops it
        {"3 quit down\n", 3, 0},
        {"5 b down\n9 b up\n", 20, TICK_LIMIT},  // another button is not A
    };
    for (const Case& c : cases) {
        write_text(dir / "keys.txt", c.script);
        const Result r =
            run(std::string(CLOCK) + " --ticks 20 --input " + path("keys.txt") + " " + g);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_EQ(summary_ticks(r.out), c.ticks) << c.script << r.out;
    }
}

TEST_F(Headless, WavIsTheSquareWaveOfTheTone) {
    // About 0.22 s of silence, then T1LR 0x80 with timer 1 on: tone value 42, 84 Hz.
    const std::string g = game("tone.vms", Game()
                                               .at(0x0000, {0x23, 0x03, 0x00})  // mov #$00, c
                                               .at(0x0003, {0x23, 0x02, 0x00})  // mov #$00, b
                                               .at(0x0006, {0x53, 0x02, 0xFD})  // dbnz b, $0006
                                               .at(0x0009, {0x53, 0x03, 0xF7})  // dbnz c, $0003
                                               .at(0x000C, {0x23, 0x1B, 0x80})  // mov #$80, t1lr
                                               .at(0x000F, {0x23, 0x18, 0x40})  // mov #$40, t1cnt
                                               .at(0x0012, {0x01, 0xFE}));      // br $0012
    const Result r = run(std::string(CLOCK) + " --ticks 100 --wav " + path("tone.wav") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    const Bytes w = read_file(dir / "tone.wav");
    ASSERT_GE(w.size(), 44u);
    auto u32 = [&](size_t o) {
        return w[o] | w[o + 1] << 8 | w[o + 2] << 16 | uint32_t{w[o + 3]} << 24;
    };
    auto u16 = [&](size_t o) { return w[o] | w[o + 1] << 8; };
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 1);  // mono
    EXPECT_EQ(u32(24), 65536u);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    const uint32_t n = u32(40);
    ASSERT_EQ(n, w.size() - 44);
    EXPECT_EQ(u32(4), n + 36);
    EXPECT_EQ(n, 131072u);  // one emulated second

    // The tone starts with the T1CNT write, 132100 cycles in: sample 14428.
    const uint8_t* d = w.data() + 44;
    const size_t start = 2 * 14428;
    for (size_t i = 0; i < start; i++) ASSERT_EQ(d[i], 0) << i;
    // Byte for byte the program's stepping: 42 of phase a byte, a toggle at each 0x8000.
    int32_t f = 0;
    uint8_t v = 0x7F;
    for (size_t i = start; i < n; i++) {
        f += 42;
        while (f >= 0x8000) {
            v = static_cast<uint8_t>(~v);
            f -= 0x8000;
        }
        ASSERT_EQ(d[i], v) << i;
    }
    // The period measured from the samples: 2 x 0x8000 / 42 bytes, 780.2 samples.
    std::vector<size_t> changes;
    bool high = d[start + 1] < 0x80;
    for (size_t s = start / 2; s < n / 2; s++) {
        const int16_t sample = static_cast<int16_t>(d[2 * s] | d[2 * s + 1] << 8);
        if ((sample > 0) != high) {
            high = sample > 0;
            changes.push_back(s);
        }
    }
    ASSERT_GE(changes.size(), 100u);
    const double period = 2.0 * static_cast<double>(changes.back() - changes.front()) /
                          static_cast<double>(changes.size() - 1);
    EXPECT_NEAR(period, 2.0 * 0x8000 / 42 / 2, 1.0);
    EXPECT_NEAR(65536.0 / period, 84.0, 0.2);
}

TEST_F(Headless, TraceLinesOfAKnownProgram) {
    const std::string g = game("trace.vms", Game()
                                                .at(0x0000, {0x23, 0x00, 0x12})  // mov #$12, acc
                                                .at(0x0003, {0x81, 0x01})        // add #$01
                                                .at(0x0005, {0x61, 0x00})        // push acc
                                                .at(0x0007, {0x01, 0xFE}));      // br $0007
    const Result r = run(std::string(CLOCK) + " --ticks 1 --trace " + path("trace.txt") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    std::ifstream in(dir / "trace.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(
        lines[0],
        "         0 0000  23 00 12  mov #$12, acc              acc=00 psw=02 b=00 c=00 sp=7f");
    EXPECT_EQ(
        lines[1],
        "         2 0003  81 01     add #$01                   acc=12 psw=02 b=00 c=00 sp=7f");
    EXPECT_EQ(
        lines[2],
        "         3 0005  61 00     push acc                   acc=13 psw=03 b=00 c=00 sp=7f");
    EXPECT_EQ(
        lines[3],
        "         5 0007  01 fe     br $0007                   acc=13 psw=03 b=00 c=00 sp=80");
    EXPECT_EQ(
        lines[4],
        "         7 0007  01 fe     br $0007                   acc=13 psw=03 b=00 c=00 sp=80");
    // One line per instruction, as many as the summary counts.
    const size_t p = r.out.find("instructions ");
    ASSERT_NE(p, std::string::npos) << r.out;
    EXPECT_EQ(std::strtoul(r.out.c_str() + p + 13, nullptr, 10), lines.size());
}

TEST_F(Headless, ClockAndFlashOut) {
    const std::string g = game("trace.vms", key_game);
    const Result r = run(std::string(CLOCK) + " --ticks 1 --save-state " + path("s") +
                         " --flash-out " + path("flash.bin") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    const Bytes s = read_file(dir / "s");
    ASSERT_GT(s.size(), 12u + 0x20);
    // RAM bank 0 follows the 12-byte header: the date and time of --clock, BCD then binary.
    const Bytes sysvars(s.begin() + 12 + 0x10, s.begin() + 12 + 0x1E);
    EXPECT_EQ(sysvars,
              (Bytes{0x20, 0x25, 0x03, 0x07, 0x14, 0x05, 0x00, 0x07, 0xE9, 3, 7, 14, 5, 9}));
    const Bytes flash = read_file(dir / "flash.bin");
    ASSERT_EQ(flash.size(), 0x20000u);
    EXPECT_TRUE(std::equal(key_game.img.begin(), key_game.img.end(), flash.begin()));
    // The state holds the same flash, after ram, sfr, xram and wram.
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), s.begin() + 12 + 512 + 256 + 384 + 512));
}

// The runner goes to the end of a run in one call, and a tick a call while a save store looks
// between two: either way the same state, tone, frames and summary, in both profiles, with
// the key script's presses and its quit.
TEST_F(Headless, OneLongCallRunsAsATickACall) {
    const std::string g = game("busy.vms", busy_game);
    const struct {
        const char* options;
        const char* script;
    } cases[] = {
        {"--ticks 20", "5 a down\n10 a up\n11 mode down\n"},
        {"--ticks 20 --hardware", "5 a down\n10 a up\n15 quit down\n"},  // smooth frames
    };
    for (const auto& c : cases) {
        write_text(dir / "keys.txt", c.script);
        // Each output by name: the status and messages, the summary, the files.
        auto outputs = [&](const std::string& tag) {
            const Result r = run(std::string(CLOCK) + " --scale 1 " + c.options + " --input " +
                                 path("keys.txt") + " --wav " + path(tag + ".wav") + " --frames " +
                                 path(tag + "-frames") + " --save-state " + path(tag + ".state") +
                                 (tag == "ticks" ? " --save-dir " + path("saves") : "") + " " + g);
            std::map<std::string, std::string> got = {
                {"status", std::to_string(r.status) + " " + r.err},
                {"summary", r.out.substr(0, r.out.find(", host"))},
                {"wav", text_of(path(tag + ".wav"))},
                {"state", text_of(path(tag + ".state"))}};
            for (const auto& e : fs::directory_iterator(dir / (tag + "-frames")))
                got[e.path().filename().string()] = text_of(e.path());
            EXPECT_GT(got.size(), 4u + 10) << c.options;
            return got;
        };
        const auto long_call = outputs("long"), ticks = outputs("ticks");
        EXPECT_EQ(long_call.size(), ticks.size()) << c.options;
        for (const auto& [name, bytes] : long_call) {
            const auto t = ticks.find(name);
            EXPECT_TRUE(t != ticks.end() && t->second == bytes) << c.options << ": " << name;
        }
    }
}

// Runs N ticks, saves, loads and runs on to M; everything equals one run straight to M.
TEST_F(Headless, SaveLoadResumesExactly) {
    const std::string g = game("busy.vms", busy_game);
    write_text(dir / "keys.txt", "30 a down\n150 a up\n200 mode down\n");
    const std::string common = std::string(CLOCK) + " --scale 1 --input " + path("keys.txt");
    auto outputs = [&](const std::string& tag) {
        return " --screenshot " + path(tag + ".png") + " --wav " + path(tag + ".wav") +
               " --trace " + path(tag + ".trace") + " --frames " + path(tag + "-frames") +
               " --save-state " + path(tag + ".state");
    };
    Result r = run(common + " --ticks 230" + outputs("straight") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    r = run(common + " --ticks 230" + outputs("again") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    r = run(common + " --ticks 120" + outputs("part1") + " " + g);
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    r = run(common + " --ticks 230" + outputs("part2") + " --load-state " + path("part1.state"));
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    EXPECT_EQ(summary_ticks(r.out), 110);

    // Same options, same bytes.
    for (const char* ext : {".png", ".wav", ".trace", ".state"})
        EXPECT_EQ(read_file(path(std::string("straight") + ext)),
                  read_file(path(std::string("again") + ext)))
            << ext;

    EXPECT_EQ(read_file(path("part2.state")), read_file(path("straight.state")));
    EXPECT_EQ(read_file(path("part2.png")), read_file(path("straight.png")));
    EXPECT_NE(read_file(path("part1.state")), read_file(path("straight.state")));

    EXPECT_EQ(text_of(path("part1.trace")) + text_of(path("part2.trace")),
              text_of(path("straight.trace")));

    const Bytes w = read_file(path("straight.wav")), w1 = read_file(path("part1.wav")),
                w2 = read_file(path("part2.wav"));
    Bytes joined(w1.begin() + 44, w1.end());
    joined.insert(joined.end(), w2.begin() + 44, w2.end());
    EXPECT_EQ(joined, Bytes(w.begin() + 44, w.end()));
    EXPECT_NE(std::count(w.begin() + 44, w.end(), 0x80), 0);  // the tone did play

    size_t frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "straight-frames")) {
        const std::string name = e.path().filename();
        const fs::path p1 = dir / "part1-frames" / name, p2 = dir / "part2-frames" / name;
        EXPECT_NE(fs::exists(p1), fs::exists(p2)) << name;
        EXPECT_EQ(read_file(e.path()), read_file(fs::exists(p1) ? p1 : p2)) << name;
        frames++;
    }
    EXPECT_GT(frames, 200u);
}

TEST_F(Headless, LoadedStateAtItsTickLimitRunsNothing) {
    const std::string g = game("busy.vms", busy_game);
    ASSERT_EQ(run(std::string(CLOCK) + " --ticks 10 --save-state " + path("a") + " " + g).status,
              TICK_LIMIT);
    const Result r = run("--ticks 10 --save-state " + path("b") + " --load-state " + path("a"));
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    EXPECT_EQ(summary_ticks(r.out), 0);
    EXPECT_EQ(read_file(path("a")), read_file(path("b")));
}

TEST_F(Headless, StateOfAnExitedGameRunsNothing) {
    // The game leaves through the firmware at tick 9; what is saved then is a finished game,
    // which must not start again from address 0.
    const std::string g = game("keys.vms", key_game);
    write_text(dir / "keys.txt", "5 a down\n9 a up\n");
    Result r = run(std::string(CLOCK) + " --ticks 20 --input " + path("keys.txt") +
                   " --save-state " + path("a") + " " + g);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(summary_ticks(r.out), 9);
    r = run("--ticks 20 --trace " + path("t") + " --save-state " + path("b") + " --load-state " +
            path("a"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("ticks 0, cycles 0, instructions 0,", 0), 0u) << r.out;
    EXPECT_EQ(text_of(path("t")), "");
    EXPECT_EQ(read_file(path("a")), read_file(path("b")));
}

TEST_F(Headless, OutputsWithNowhereToGoFailBeforeTheRun) {
    const std::string g = game("keys.vms", key_game);
    write_text(dir / "file", "");
    const std::string missing = path("no-such-dir") + "/x";
    const struct {
        std::string args, message;
    } cases[] = {
        {"--screenshot " + missing, missing + ": no directory"},
        {"--save-state " + missing, missing + ": no directory"},
        {"--flash-out " + missing, missing + ": no directory"},
        {"--screenshot " + dir.string(), dir.string() + ": Is a directory"},
        {"--frames " + path("file"), path("file") + ": Not a directory"},
        {"--frames " + missing, missing + ": No such file or directory"},
        {"--trace " + missing, missing + ": No such file or directory"},
        {"--wav " + missing, missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const Result r = run("--ticks 100000 " + c.args + " " + g);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;  // not even the reset: nothing ran
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(Headless, BadArgumentsGiveUsage) {
    const std::string g = game("keys.vms", key_game);
    write_text(dir / "long.txt", "5 a down\n# " + std::string(5000, 'x') + "\n");
    write_text(dir / "badkey.txt", "5 x down\n");
    write_text(dir / "badtick.txt", "0 a down\n");
    write_text(dir / "badstate.txt", "5 a pressed\n");
    write_text(dir / "short.txt", "5 a\n");
    write_text(dir / "s", "");
    const std::string cases[] = {
        "",
        "--ticks",
        "--ticks 0 " + g,
        "--ticks 12x " + g,
        "--ticks -3 " + g,
        "--scale 0 " + g,
        "--scale 65 " + g,
        "--clock 2025-03-07 " + g,
        "--clock \"2025-02-30 00:00:00\" " + g,
        "--clock \"2025-03-07 24:00:00\" " + g,
        "--clock \"2025-13-07 01:00:00\" " + g,
        "--clock \"2025-03-07 +1:00:00\" " + g,
        "--clock \"2025-03-07  1:00:00\" " + g,
        "--ticks 100000000001 " + g,
        "--ticks 99999999999999999999999 " + g,
        "--scale -1 " + g,
        "--input " + path("long.txt") + " " + g,
        "--input /dev/zero " + g,
        "--frobnicate " + g,
        g + " " + g,
        "--load-state " + path("s") + " " + g,
        "--load-state " + path("s") + " --bios " + g,
        "--load-state " + path("s") + " --hardware",
        "--rc-hz 600000 " + g,
        "--hardware --rc-hz 9999 " + g,
        "--hardware --rc-hz 20000001 " + g,
        "--hardware --rc-hz 8e5 " + g,
        "--hardware --rc-hz",
        "--lcd " + g,
        "--lcd blurry " + g,
        "--lcd SMOOTH " + g,
        "--palette purple " + g,
        "--palette \"\" " + g,
        "--input " + path("badkey.txt") + " " + g,
        "--input " + path("badtick.txt") + " " + g,
        "--input " + path("badstate.txt") + " " + g,
        "--input " + path("short.txt") + " " + g,
        "--input " + path("nonexistent.txt") + " " + g,
    };
    for (const std::string& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: vmu-headless"), std::string::npos) << args << r.err;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(Headless, EndlessKeyScriptIsCutOff) {
    // A pipe that never closes is refused before a line is read; a file of more events than a
    // run can use at a fixed number of them, not read until memory runs out.
    std::string cmd = "yes '1 a down' | " + std::string(VMU_HEADLESS) +
                      " --ticks 5 --input /dev/stdin " + game("keys.vms", key_game) + " >" +
                      path("stdout") + " 2>" + path("stderr");
    int s = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(s) ? WEXITSTATUS(s) : -1, 2);
    EXPECT_EQ(text_of(path("stdout")), "");
    EXPECT_NE(text_of(path("stderr")).find("/dev/stdin: not a regular file"), std::string::npos)
        << text_of(path("stderr"));
    cmd = "yes '1 a down' | head -n 4194305 >" + path("many") + " && " + std::string(VMU_HEADLESS) +
          " --ticks 5 --input " + path("many") + " " + game("keys.vms", key_game) + " >" +
          path("stdout") + " 2>" + path("stderr");
    s = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(s) ? WEXITSTATUS(s) : -1, 2);
    EXPECT_EQ(text_of(path("stdout")), "");
    EXPECT_NE(text_of(path("stderr")).find(path("many") + ":4194305: more than 4194304 key events"),
              std::string::npos)
        << text_of(path("stderr"));
}

TEST_F(Headless, GameThatCannotBeLoaded) {
    Result r = run("--ticks 5 " + path("missing.vms"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path("missing.vms")), std::string::npos) << r.err;

    write_file(dir / "short.vms", Bytes(1151, 0));
    r = run("--ticks 5 " + path("short.vms"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(path("short.vms") + ": can't load FLASH image"), std::string::npos)
        << r.out;

    r = run("--ticks 5 --bios " + path("missing.bin") + " " + game("keys.vms", key_game));
    EXPECT_EQ(r.status, 1);
}

TEST_F(Headless, BadStateFilesAreRefused) {
    const std::string g = game("busy.vms", busy_game);
    ASSERT_EQ(run(std::string(CLOCK) + " --ticks 3 --save-state " + path("good") + " " + g).status,
              TICK_LIMIT);
    const Bytes good = read_file(dir / "good");
    // Header, then ram 512, sfr 256, xram 384, wram 512, flash, bios, parity, rom select, pc.
    const size_t pc_at = 12 + 512 + 256 + 384 + 512 + 0x20000 + 0x10000 + 256 + 1;
    ASSERT_GT(good.size(), pc_at + 4);

    struct Case {
        const char* name;
        Bytes data;
        const char* message;
    };
    const size_t imask_at = pc_at + 8, ticks_at = pc_at + 23 * 4, wav_at = ticks_at + 24;
    Bytes magic = good, version = good, pc = good, longer = good, imask = good, ticks = good,
          ahead = good, behind = good, odd = good;
    magic[0] ^= 0x20;
    version[8] = 5;
    pc[pc_at + 2] = 1;  // 0x10000
    longer.push_back(0);
    imask[imask_at] = 2;
    ticks[ticks_at + 7] = 0x80;  // 2^63 ticks
    // 10^9 ticks with the stream left at 3: the first tone change would fill up 11 days.
    for (int k = 0; k < 4; k++) ahead[ticks_at + k] = static_cast<uint8_t>(1000000000 >> 8 * k);
    odd[wav_at] ^= 1;
    behind[wav_at] = behind[wav_at + 1] = behind[wav_at + 2] = 0;
    const Case cases[] = {
        {"empty", {}, "not a vmu-headless state file"},
        {"header", Bytes(good.begin(), good.begin() + 10), "truncated state file"},
        {"half", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
         "truncated state file"},
        {"lastbyte", Bytes(good.begin(), good.end() - 1), "truncated state file"},
        {"longer", longer, "overlong state file"},
        {"magic", magic, "not a vmu-headless state file"},
        {"version", version, "state version 5, this program reads version 4"},
        {"pc", pc, "damaged state file (pc out of range)"},
        {"imask", imask, "damaged state file (interrupt nesting out of range)"},
        {"ticks", ticks, "damaged state file (tick count out of range)"},
        {"ahead", ahead, "damaged state file (tone stream position out of range)"},
        {"behind", behind, "damaged state file (tone stream position out of range)"},
        {"odd", odd, "damaged state file (tone stream position out of range)"},
    };
    for (const Case& c : cases) {
        write_file(dir / c.name, c.data);
        const Result r = run("--ticks 5 --load-state " + path(c.name));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(path(c.name) + ": " + c.message), std::string::npos)
            << c.name << ": " << r.err;
    }
    EXPECT_EQ(run("--ticks 5 --load-state " + path("nothing-here")).status, 1);
    EXPECT_EQ(run("--ticks 5 --load-state " + path("good")).status, TICK_LIMIT);
}

}  // namespace
