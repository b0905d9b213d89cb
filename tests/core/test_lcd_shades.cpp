// The shade model (hooks.lcd_shades): each dot's lit time in a host frame, counted in cycles
// from every change of what it shows, and the panel's response.
#include <cmath>
#include <vector>

#include "test_run_support.h"

namespace {

using looptest::put;

constexpr int FRAME = 1000;  // cycles of a frame in the direct tests

// A machine with the display on and shades asked for, at the start of a frame.
void start(int32_t response_us) {
    fake_reset_all();
    hooks.lcd_shades = true;
    hooks.lcd_response_us = response_us;
    resetcpu();
    vm.cyclesum = 0;
    lcd_shade_restart();
}

void at(int cycles) {
    vm.cyclesum = cycles;
}

int shade(int x, int y) {
    return vm.shades.shade[y][x];
}

struct Write {
    int cycle;
    int addr, value;
};

struct FrameCase {
    const char* name;
    std::vector<Write> writes;  // within one frame of FRAME cycles, in order
    int x, y;
    double lit;  // the dot's expected lit fraction
};

const FrameCase frame_cases[] = {
    {"never lit", {}, 0, 0, 0},
    {"lit all frame", {{0, 0x180, 0x80}}, 0, 0, 1},
    {"a quarter", {{0, 0x180, 0x80}, {250, 0x180, 0}}, 0, 0, 0.25},
    {"the last quarter", {{750, 0x180, 0x80}}, 0, 0, 0.25},
    {"twice a quarter",
     {{0, 0x180, 0x80}, {250, 0x180, 0}, {500, 0x180, 0x80}, {750, 0x180, 0}},
     0,
     0,
     0.5},
    {"same value written again",
     {{0, 0x180, 0x80}, {400, 0x180, 0x80}, {600, 0x180, 0}},
     0,
     0,
     0.6},
    {"the byte's last dot", {{100, 0x180, 0x01}}, 7, 0, 0.9},
    {"second row", {{0, 0x186, 0x80}, {300, 0x186, 0}}, 0, 1, 0.3},
    {"display off half the frame",
     {{0, 0x180, 0x80}, {500, reg::VCCR, 0}, {500, 0x180, 0}, {500, 0x180, 0x80}},
     0,
     0,
     0.5},
    {"STAD moves another byte in",
     {{0, 0x186, 0x80}, {200, reg::STAD, 3}, {800, reg::STAD, 0}},
     0,
     0,
     0.6},
    {"icon 0 in bank 2", {{0, reg::XBNK, 2}, {0, 0x181, 0x40}, {700, 0x181, 0}}, 4, 33, 0.7},
};

TEST(LcdShades, AFramesShadeIsTheDotsLitFraction) {
    for (const FrameCase& c : frame_cases) {
        SCOPED_TRACE(c.name);
        start(0);
        writemem(reg::VCCR, 0x80);
        at(1);
        lcd_shade_frame();  // the frame starts at cycle 1
        for (const Write& w : c.writes) {
            at(1 + w.cycle);
            writemem(w.addr, w.value);
        }
        at(1 + FRAME);
        lcd_shade_frame();
        EXPECT_NEAR(shade(c.x, c.y), 255 * c.lit, 1);
        EXPECT_EQ(shade(c.x + 8, c.y), 0) << "a dot nothing lit";
    }
}

TEST(LcdShades, TheResponseRisesWithItsTimeConstantAndSettlesOnTheDot) {
    start(LCD_RESPONSE_US);
    writemem(reg::VCCR, 0x80);
    writemem(0x180, 0x80);
    const int tick = vm.spd;  // a tick is 10 ms
    std::vector<int> shades;
    for (int f = 1; f <= 100; f++) {
        at(f * tick);
        lcd_shade_frame();
        shades.push_back(shade(0, 0));
    }
    for (size_t i = 1; i < shades.size(); i++) EXPECT_GE(shades[i], shades[i - 1]);
    // 1 - 1/e of the way after about one time constant.
    const double step = 255 * (1 - std::exp(-1.0));
    int reached = 0;
    while (shades[static_cast<size_t>(reached)] < step) reached++;
    EXPECT_NEAR((reached + 1) * 10000, LCD_RESPONSE_US, 20000);
    EXPECT_EQ(shades.back(), 255);
    // Settled: nothing moves, nothing is left to do.
    at(101 * tick);
    EXPECT_FALSE(lcd_shade_frame());
    for (uint64_t m : vm.shades.moving) EXPECT_EQ(m, 0u);
}

// MOV #$FF,$180; n NOPs; MOV #0,$180; BR back: dots 0-7 of row 0 lit (2 + n) of (6 + n) cycles.
void flasher(int nops) {
    put(0x000, {0x23, 0x27, 0x80});  // MOV #$80,VCCR
    int a = 3;
    put(a, {0x23, 0x80, 0xFF});
    a += 3;
    for (int i = 0; i < nops; i++) put(a++, {0x00});
    put(a, {0x23, 0x80, 0x00});
    a += 3;
    put(a, {0x01, static_cast<int>(0x100 - (a + 2 - 3))});
}

// Shades after a number of ticks, one frame a tick (at the key poll).
std::vector<uint8_t> run_flasher(int nops, Profile profile, bool traced, int32_t response) {
    fake_reset_all();
    vm.profile = profile;
    hooks.lcd_shades = true;
    hooks.lcd_response_us = response;
    flasher(nops);
    resetcpu();
    std::vector<uint8_t> seen;
    host.on_checkevents = [&] {
        lcd_shade_frame();
        seen.push_back(vm.shades.shade[0][0]);
    };
    if (traced) hooks.trace = [] {};
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = 40;
    run_until(q);
    return seen;
}

TEST(LcdShades, EveryPassCountsTheSameCycles) {
    for (Profile p : {Profile::Default, Profile::Hardware})
        for (int nops : {0, 3, 11}) {
            SCOPED_TRACE(testing::Message() << "profile " << int(p) << ", nops " << nops);
            const std::vector<uint8_t> plain = run_flasher(nops, p, false, 0);
            EXPECT_EQ(plain, run_flasher(nops, p, true, 0)) << "traced passes differ";
            const double lit = (2.0 + nops) / (6.0 + nops);
            // A tick holds a whole number of loops and a part of one.
            const double spread = 255.0 * (6 + nops) / vm.spd + 1;
            for (size_t t = 2; t < plain.size(); t++) EXPECT_NEAR(plain[t], 255 * lit, spread);
        }
}

TEST(LcdShades, TheDrawingAndTheMachineAreTheSameWithOrWithoutShades) {
    std::vector<int> pixels[2];
    std::vector<uint8_t> state[2];
    for (int with = 0; with < 2; with++) {
        runtest::start_busy();
        hooks.lcd_shades = with;
        lcd_draw_all();
        host.clear_calls();
        RunRequest q;
        q.mask = stop::TICKS;
        q.ticks = 30;
        run_until(q);
        for (const PixelCall& c : host.pixels)
            pixels[with].insert(pixels[with].end(), {c.x, c.y, c.value});
        state[with] = runtest::snapshot_bytes();
    }
    EXPECT_EQ(pixels[0], pixels[1]);
    EXPECT_EQ(state[0], state[1]);
}

TEST(LcdShades, WithoutTheHookTheModelStaysEmpty) {
    runtest::start_busy();
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = 10;
    run_until(q);
    EXPECT_FALSE(lcd_shade_frame());
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&vm.shades);
    EXPECT_EQ(std::vector<uint8_t>(b, b + sizeof vm.shades),
              std::vector<uint8_t>(sizeof vm.shades));
}

TEST(LcdShades, ARestoreStartsSettledOnTheRestoredPicture) {
    start(LCD_RESPONSE_US);
    writemem(reg::VCCR, 0x80);
    writemem(0x180, 0xF0);
    const std::vector<uint8_t> saved = runtest::snapshot_bytes();
    writemem(0x180, 0x0F);
    at(vm.spd);
    lcd_shade_frame();
    ASSERT_EQ(load_snapshot(saved.data(), saved.size()).fault, SnapshotFault::NONE);
    for (int x = 0; x < 8; x++) EXPECT_EQ(shade(x, 0), x < 4 ? 255 : 0) << x;
    at(vm.cyclesum + vm.spd);
    EXPECT_FALSE(lcd_shade_frame());
}

}  // namespace
