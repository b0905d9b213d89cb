// Games in the style of real ones on the hardware profile, and the tone read back from
// vmu-headless --hardware --wav: a dot moved by an RC-clock game loop, a sound driver that
// halts between timer-0 interrupts, a frame-sync flipper's grey levels, and a table of tones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "asm.h"
#include "fakehost.h"

namespace {

// vmu-headless's exit status for a run that reached its --ticks.
constexpr int TICK_LIMIT = 3;

std::string temp_path(const char* stem) {
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "/tmp/vmu-%s-XXXXXX", stem);
    const int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    close(fd);
    return tmpl;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<uint8_t> image_of(const AsmResult& r) {
    EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    return r.image;
}

std::vector<uint8_t> game(const char* name) {
    return image_of(assemble_file(std::string(VMU_SOURCE_DIR) + "/tests/games/" + name));
}

// Runs an image on the core in the hardware profile, calling at_tick after each key poll.
void play_in_core(const std::vector<uint8_t>& image, int ticks,
                  const std::function<void(int)>& at_tick) {
    fake_reset_all();
    vm.profile = Profile::Hardware;
    std::copy(image.begin(), image.end(), vm.flash);
    vm.gamesize = static_cast<int32_t>(image.size());
    resetcpu();
    int t = 0;
    host.on_checkevents = [&] {
        at_tick(++t);
        if (t >= ticks) vm.salir = 1;
    };
    run_cpu();
}

TEST(HardwareGames, RcClockGameLoopMovesItsDotTenTimesASecond) {
    int moves = 0, last = -1;
    play_in_core(game("hw_dot.s"), 300, [&](int) {
        int at = -1;
        for (int x = 0; x < 48; x++)
            if (host.lcd[0][x]) at = x;
        if (at >= 0 && at != last) {
            if (last >= 0) moves++;
            last = at;
        }
    });
    EXPECT_NEAR(moves, 30, 1);  // three seconds
}

TEST(HardwareGames, FrameSyncFlipperShowsGreyLevels) {
    double lit[4] = {};
    int samples = 0;
    play_in_core(game("hw_flipper.s"), 300, [&](int t) {
        if (t < 10) return;
        for (int b = 0; b < 4; b++) lit[b] += host.lcd[0][8 * b];
        samples++;
    });
    std::set<int> levels;
    for (double l : lit) levels.insert(static_cast<int>(std::lround(10 * l / samples)));
    EXPECT_GE(levels.size(), 3u) << lit[0] / samples << " " << lit[1] / samples << " "
                                 << lit[2] / samples << " " << lit[3] / samples;
    EXPECT_NEAR(lit[1] / samples, 2.0 / 3, 0.1);
    EXPECT_NEAR(lit[2] / samples, 1.0 / 3, 0.1);
}

// ---- Through vmu-headless --wav ------------------------------------------------------------

std::vector<int16_t> read_wav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        s.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[i]) |
                                         (static_cast<uint8_t>(b[i + 1]) << 8)));
    return s;
}

// Runs the image through the runner and returns its WAV samples; the summary line in *out.
std::vector<int16_t> headless_wav(const std::vector<uint8_t>& image, const std::string& args,
                                  int ticks, std::string* out = nullptr) {
    const std::string game = temp_path("game"), wav = temp_path("wav"), log = temp_path("log");
    write_bytes(game, image);
    const std::string cmd = std::string(VMU_HEADLESS) + " --hardware " + args + " --ticks " +
                            std::to_string(ticks) + " --wav " + wav + " " + game + " > " + log;
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), TICK_LIMIT) << cmd;
    std::vector<int16_t> s = read_wav(wav);
    if (out) {
        std::ifstream l(log);
        *out = std::string((std::istreambuf_iterator<char>(l)), std::istreambuf_iterator<char>());
    }
    for (const std::string& p : {game, wav, log}) std::remove(p.c_str());
    return s;
}

const char* const TONE = R"(
        .org 0
        jmpf main
        .org $200
main:   mov #0, ie
        mov #OCR_VALUE, ocr
        mov #T1LR_VALUE, t1lr
        mov #T1LC_VALUE, t1lc
        mov #$50, t1cnt
spin:   br spin
)";

TEST(HardwareGames, ToneFrequencyAndDutyFromTheWav) {
    struct Case {
        int ocr, t1lr, t1lc;
        const char* args;
        double hz, duty;  // 0 Hz: silence
    } cases[] = {
        {0xA3, 0xFE, 0xFF, "", 32768.0 / 6 / 2, 0.5},  // the firmware's beep: 2731 Hz
        {0xA3, 0xF4, 0xFA, "", 32768.0 / 6 / 12, 0.5},
        {0xA3, 0x39, 0x9D, "", 32768.0 / 6 / 199, 100.0 / 199},  // A-3 of a driver's table
        {0x81, 0x00, 0x40, "", 800000.0 / 6 / 256, 0.25},
        {0x81, 0x1D, 0x8E, "--rc-hz 600000", 100000.0 / 227, 113.0 / 227},  // A-440
        {0x92, 0x00, 0xC0, "", 1000000.0 / 256, 0.75},
        {0x20, 0x80, 0xA0, "", 32768.0 / 12 / 128, 0.25},
        {0xA3, 0xFF, 0xFF, "", 0, 0},
    };
    for (const Case& c : cases) {
        char what[96];
        std::snprintf(what, sizeof what, "OCR %02x T1LR %02x T1LC %02x %s", c.ocr, c.t1lr, c.t1lc,
                      c.args);
        SCOPED_TRACE(what);
        const std::string src = "OCR_VALUE = " + std::to_string(c.ocr) +
                                "\nT1LR_VALUE = " + std::to_string(c.t1lr) +
                                "\nT1LC_VALUE = " + std::to_string(c.t1lc) + "\n" + TONE;
        const std::vector<int16_t> s = headless_wav(image_of(assemble_text(src)), c.args, 200);
        ASSERT_GT(s.size(), 65536u);
        // The second second: the first holds the start.
        const std::vector<int16_t> w(s.end() - 65536, s.end());
        int rises = 0, high = 0, zero = 0;
        for (size_t i = 0; i < w.size(); i++) {
            if (w[i] > 0) high++;
            if (w[i] == 0) zero++;
            if (i && w[i] > 0 && w[i - 1] <= 0) rises++;
        }
        if (c.hz == 0) {
            EXPECT_EQ(zero, 65536);
            continue;
        }
        EXPECT_NEAR(rises, c.hz, c.hz * 0.01 + 1);
        EXPECT_NEAR(high / 65536.0, c.duty, 0.02);
    }
}

// The driver halts between its notes: the tempo in the WAV is the timer's, and the run counts
// the halted cycles too.
TEST(HardwareGames, HaltingSoundDriverKeepsItsTempo) {
    std::string summary;
    const std::vector<int16_t> s = headless_wav(game("hw_halt_sound.s"), "", 500, &summary);
    // Lengths of the sounding and silent stretches after the first.
    std::vector<size_t> runs;
    size_t start = 0;
    bool sounding = false;
    for (size_t i = 0; i < s.size(); i++) {
        const bool now = s[i] != 0;
        if (now != sounding) {
            if (start) runs.push_back(i - start);
            start = i;
            sounding = now;
        }
    }
    ASSERT_GT(runs.size(), 30u);
    // 672 cycles at 5461.33 a second: 0.12305 s, 8064 samples a note.
    double sum = 0;
    for (size_t k = 1; k + 1 < runs.size(); k++) sum += static_cast<double>(runs[k]);
    EXPECT_NEAR(sum / static_cast<double>(runs.size() - 2), 8064, 80);
    // Five seconds at 5461.33 cycles a second, halted ones included; few instructions ran.
    unsigned long long ticks = 0, cycles = 0, insns = 0;
    const size_t line = summary.rfind("ticks ");
    ASSERT_NE(line, std::string::npos) << summary;
    ASSERT_EQ(std::sscanf(summary.c_str() + line, "ticks %llu, cycles %llu, instructions %llu",
                          &ticks, &cycles, &insns),
              3)
        << summary;
    EXPECT_EQ(ticks, 500u);
    EXPECT_NEAR(static_cast<double>(cycles), 5 * 32768.0 / 6, 1);
    EXPECT_LT(insns, 1000u);
}

// Our demo sets its own clock on the handheld: its 20 ms tick and its tunes are the same in
// both profiles, the tunes at the handheld's pitch.
TEST(HardwareGames, DemoKeepsItsTimeOnTheHandheldsClock) {
    std::ifstream f(std::string(VMU_RUN_DIR) + "/roms/snake.vms", std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), 1152u);
    for (Profile p : {Profile::Default, Profile::Hardware}) {
        SCOPED_TRACE(p == Profile::Hardware ? "hardware" : "default");
        fake_reset_all();
        vm.profile = p;
        std::copy(image.begin(), image.end(), vm.flash);
        vm.gamesize = static_cast<int32_t>(image.size());
        resetcpu();
        int t = 0, changes = 0, last = 0, pitch = 0;
        host.on_checkevents = [&] {
            ++t;
            const int j = vm.ram[256 + 0x20];  // counted by the game's timer-0 interrupt
            if (j != last) changes++;          // the game also sets it back to 0 at times
            last = j;
            if (t == 100) keypress(4);  // A: the game starts with a tune
            if (t == 103) keyrelease(4);
            if (p == Profile::Hardware && !pitch && hw_tone().period) pitch = hw_tone().period;
            if (t >= 500) vm.salir = 1;
        };
        run_cpu();
        // Five seconds of 20 ms ticks, seen every 10 ms.
        EXPECT_NEAR(changes, 250, 10);
        if (p == Profile::Hardware) {
            EXPECT_EQ(sfrget(reg::OCR), 0x81);
            EXPECT_EQ(pitch, 254);  // C5: 133,333 / 254 = 525 Hz
        }
    }
}

// A sounding game saved at a tick and loaded back goes on exactly: the same WAV and state as
// one run, the tone's phase and the clocks' fractions included. The halting driver, and a
// tone held through the save, its wave mid-period there. A fixed clock: runs that start in
// different seconds reset to different calendars.
TEST(HardwareGames, SavedStateGoesOnExactly) {
    struct Case {
        const char* source;
        const char* keys;  // key script, or null
        int split;
    };
    for (const Case& c :
         {Case{"hw_halt_sound.s", nullptr, 157}, Case{"keys.s", "1 a down\n", 100}}) {
        SCOPED_TRACE(c.source);
        const std::string game = temp_path("game"), dir = temp_path("dir"),
                          keys = temp_path("keys");
        write_bytes(game, ::game(c.source));
        std::ofstream(keys) << (c.keys ? c.keys : "");
        auto run = [&](const std::string& args) {
            const std::string cmd = std::string(VMU_HEADLESS) +
                                    " --clock \"2025-03-07 14:05:09\" --input " + keys + " " +
                                    args + " > /dev/null";
            EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), TICK_LIMIT) << cmd;
        };
        auto file = [](const std::string& p) {
            std::ifstream f(p, std::ios::binary);
            return std::vector<char>((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
        };
        const std::string straight = dir + ".straight", part1 = dir + ".part1",
                          part2 = dir + ".part2";
        run("--hardware --rc-hz 700000 --ticks 333 --wav " + straight + ".wav --save-state " +
            straight + ".state " + game);
        run("--hardware --rc-hz 700000 --ticks " + std::to_string(c.split) + " --wav " + part1 +
            ".wav --save-state " + part1 + ".state " + game);
        run("--ticks 333 --wav " + part2 + ".wav --save-state " + part2 + ".state --load-state " +
            part1 + ".state");
        EXPECT_TRUE(file(part2 + ".state") == file(straight + ".state"));
        std::vector<char> joined = file(part1 + ".wav");
        const std::vector<char> w2 = file(part2 + ".wav"), w = file(straight + ".wav");
        ASSERT_GT(w2.size(), 44u);
        joined.insert(joined.end(), w2.begin() + 44, w2.end());
        ASSERT_EQ(joined.size(), w.size());
        EXPECT_TRUE(std::equal(joined.begin() + 44, joined.end(), w.begin() + 44));
        for (const std::string& p : {game, dir, keys}) std::remove(p.c_str());
        for (const std::string& b : {straight, part1, part2})
            for (const char* ext : {".wav", ".state"}) std::remove((b + ext).c_str());
    }
}

}  // namespace
