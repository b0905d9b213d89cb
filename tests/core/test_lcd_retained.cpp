// Retained drawing (hooks.lcd_retained): the host keeps its dots, so it is drawn only the dots
// that changed and presented at most once a tick, yet holds the same picture as a default host
// at every tick and at the end of a run.
#include <algorithm>
#include <string>
#include <vector>

#include "test_run_support.h"

namespace {

using looptest::put;

constexpr size_t EVERY_DOT = 48u * 32 + 4 * 49;

struct Game {
    const char* name;
    void (*load)();
    int ticks;
};

// MOV #0,VCCR; MOV #$80,VCCR; BR back: the display off and on every 1.5 instructions.
void toggler() {
    put(0x000, {0x23, 0x27, 0x00, 0x23, 0x27, 0x80, 0x01, 0xF8});
}
// Display memory written with the display off and on, STAD moved while on.
void drawing_toggler() {
    put(0x000, {0x23, 0x27, 0x00,  // MOV #0,VCCR
                0x62, 0x30,        // INC $30
                0x02, 0x30,        // LD $30
                0x13, 0x80,        // ST $180 (display off)
                0x23, 0x27, 0x80,  // MOV #$80,VCCR
                0x13, 0x81,        // ST $181 (display on)
                0x13, 0x22,        // ST STAD
                0x01, 0xEE});      // BR back
}
// STAD moved only while the display is off: the picture it shows on comes from a new walk.
void scroller() {
    put(0x000, {0x23, 0x27, 0x00,  // MOV #0,VCCR
                0x63, 0x22,        // INC STAD
                0x23, 0x27, 0x80,  // MOV #$80,VCCR
                0x00,              // NOP: 9 cycles a loop, so ticks fall on every part of it
                0x01, 0xF5});      // BR back
}
// Writes, switches, writes while on and leaves: the run ends between ticks with the write
// not yet shown.
void leaver() {
    put(0x000, {0x23, 0x00, 0xAA,    // MOV #$AA,ACC
                0x13, 0x80,          // ST $180
                0x23, 0x27, 0x00,    // MOV #0,VCCR
                0x23, 0x27, 0x80,    // MOV #$80,VCCR
                0x13, 0x81,          // ST $181
                0x23, 0x0D, 0x00,    // MOV #0,EXT
                0x21, 0x01, 0xF0});  // JMPF $1F0: the exit
}
// Icon byte (bank 2 byte 1 from STAD 0) lit and cleared bit by bit between switches.
void icon_flipper() {
    put(0x000, {0x23, 0x25, 0x02,  // MOV #2,XBNK
                0x62, 0x30,        // INC $30
                0x02, 0x30,        // LD $30
                0x13, 0x81,        // ST $181: the icons
                0x23, 0x27, 0x00,  // MOV #0,VCCR
                0x23, 0x27, 0x80,  // MOV #$80,VCCR
                0x01, 0xF2});      // BR to the INC
}

// Drawn every dot, a switching game makes some 2000 refreshes a tick: a few ticks do.
const Game games[] = {
    {"toggler", toggler, 3},           {"drawing toggler", drawing_toggler, 3},
    {"scroller", scroller, 3},         {"leaver", leaver, 3},
    {"icon flipper", icon_flipper, 3}, {"busy", runtest::load_busy_program, 30},
};

struct Played {
    std::vector<std::vector<std::string>> at_polls;  // the host's picture at each key poll
    std::vector<std::string> at_end;
    std::vector<uint8_t> machine;
    uint32_t refreshes = 0;
    int most_redraws_in_a_tick = 0;
    int redraws = 0;
    size_t pixels = 0;
    uint32_t stopped = 0;
};

Played play(const Game& g, bool retained) {
    fake_reset_all();
    hooks.lcd_retained = retained;
    g.load();
    Played p;
    const uint32_t refreshes0 = vm.session.lcd_refreshes;
    resetcpu();
    int redraws_before = 0;
    host.on_checkevents = [&] {
        p.at_polls.push_back(fake_lcd_rows());
        // A poll follows the tick's own drawing; what came before it belongs to that tick.
        p.most_redraws_in_a_tick =
            std::max(p.most_redraws_in_a_tick, host.redraws - redraws_before);
        redraws_before = host.redraws;
    };
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = static_cast<uint64_t>(g.ticks);
    p.stopped = run_until(q).stopped;
    p.at_end = fake_lcd_rows();
    p.machine = runtest::snapshot_bytes();
    p.refreshes = vm.session.lcd_refreshes - refreshes0;
    p.redraws = host.redraws;
    p.pixels = host.pixels.size();
    return p;
}

TEST(LcdRetained, SamePicturesAndMachineAsDrawingEveryDot) {
    for (const Game& g : games) {
        SCOPED_TRACE(g.name);
        const Played every = play(g, false), kept = play(g, true);
        ASSERT_EQ(kept.at_polls.size(), every.at_polls.size());
        for (size_t t = 0; t < every.at_polls.size(); t++)
            ASSERT_EQ(kept.at_polls[t], every.at_polls[t]) << "tick " << t + 1;
        EXPECT_EQ(kept.at_end, every.at_end);
        EXPECT_EQ(kept.machine, every.machine);
        EXPECT_EQ(kept.refreshes, every.refreshes);
        EXPECT_EQ(kept.stopped, every.stopped);
        // Presented once after the reset, then only where the picture differs from the last.
        int changes = 1;
        for (size_t t = 1; t < every.at_polls.size(); t++)
            changes += every.at_polls[t] != every.at_polls[t - 1];
        if (!every.at_polls.empty() && every.at_end != every.at_polls.back()) changes++;
        EXPECT_EQ(kept.redraws, changes);
        EXPECT_LE(kept.most_redraws_in_a_tick, 1);
        EXPECT_LT(kept.pixels, every.pixels);
    }
}

TEST(LcdRetained, TheLeaverEndsOnItsSwitchedPicture) {
    // The write after the last switch is never shown (no tick follows it), in either drawing.
    const Played kept = play(games[3], true);
    EXPECT_EQ(kept.stopped & stop::EXIT, stop::EXIT);
    EXPECT_EQ(kept.at_end[0].substr(0, 16), "#.#.#.#.........");
    EXPECT_EQ(kept.redraws, 1);
}

class Retained : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_reset_all();
        hooks.lcd_retained = true;
        resetcpu();  // no BIOS: icon 1 lit, display on, waiting for the tick
        lcd_show_pending();
        host.clear_calls();
    }
};

TEST_F(Retained, DrawsOnlyTheDotsThatChanged) {
    lcdrefresh();
    EXPECT_EQ(host.pixels.size(), 0u);
    EXPECT_EQ(host.redraws, 0);

    writemem(0x180, 0x81);
    lcdrefresh();
    ASSERT_EQ(host.pixels.size(), 2u);
    EXPECT_EQ(host.pixels[0].x + host.pixels[1].x, 7);
    EXPECT_EQ(host.pixels[0].value & host.pixels[1].value, 1);
    EXPECT_EQ(host.redraws, 1);

    // Icon 0 on: only the lit dots of its shape are drawn.
    host.clear_calls();
    writemem(reg::XBNK, 2);
    writemem(0x181, 0x40);
    lcdrefresh();
    int shape = 0;
    for (int m = 0; m < 7; m++) shape += __builtin_popcount(icon[m] >> 1);
    EXPECT_EQ(host.pixels.size(), static_cast<size_t>(shape));
    for (const PixelCall& p : host.pixels) EXPECT_TRUE(p.y >= 33 && p.x >= 2 && p.x <= 8) << p.x;
}

TEST_F(Retained, ASwitchDrawsNothingUntilTheTick) {
    writemem(reg::VCCR, 0x00);
    EXPECT_EQ(host.pixels.size(), 0u);
    EXPECT_EQ(host.redraws, 0);
    EXPECT_TRUE(vm.lcd_pending);
    writemem(reg::VCCR, 0x80);
    writemem(reg::VCCR, 0x00);
    lcd_show_pending();
    // Off: the lit dots of icon 1 go out, nothing else is touched.
    int lit = 0;
    for (int m = 7; m < 14; m++) lit += __builtin_popcount(icon[m] >> 1);
    EXPECT_EQ(host.pixels.size(), static_cast<size_t>(lit));
    for (const PixelCall& p : host.pixels) EXPECT_EQ(p.value, 0);
    EXPECT_EQ(host.redraws, 1);
    for (const auto& row : host.lcd)
        for (uint8_t d : row) EXPECT_EQ(d, 0);
}

TEST_F(Retained, EveryDotAgainAfterARestoreAResetOrWhenAsked) {
    const std::vector<uint8_t> saved = runtest::snapshot_bytes();
    struct {
        const char* what;
        void (*forget)();
    } cases[] = {
        {"restore", [] { restore_snapshot(vm); }},
        {"reset", [] { resetcpu(); }},
        {"asked", lcd_draw_all},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load_snapshot(saved.data(), saved.size()).fault, SnapshotFault::NONE);
        lcdrefresh();
        host.clear_calls();
        c.forget();
        lcdrefresh();
        EXPECT_EQ(host.pixels.size(), EVERY_DOT);
        EXPECT_EQ(host.redraws, 1);
        host.clear_calls();
        lcdrefresh();
        EXPECT_EQ(host.pixels.size(), 0u);
    }
}

}  // namespace
