// The pieces every host shares: the order buttons reach the machine, and the tone's wave.
#include <gtest/gtest.h>

#include <vector>

#include "fakehost.h"
#include "keys.h"
#include "tone.h"

namespace {

// Checks button reporting through the caller's held mask and the P3 register, and the tone through
// the bytes it fills and the state it leaves behind.
TEST(ReportButtons, PressesFirstThenReleasesInButtonOrder) {
    struct Case {
        const char* name;
        uint8_t held, pressed, released;
        uint8_t held_after;
        int p3_after;
    } cases[] = {
        {"press", 0x00, 0x11, 0x00, 0x11, 0xEE},
        {"release", 0x11, 0x00, 0x01, 0x10, 0xEF},
        {"down and up in one poll", 0x00, 0x04, 0x04, 0x00, 0xFF},
        {"already held", 0x01, 0x01, 0x00, 0x01, 0xFE},
        {"not held: no release", 0x00, 0x00, 0x80, 0x00, 0xFF},
        {"one down, another up", 0x02, 0x01, 0x02, 0x01, 0xFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_reset_all();
        // P3 is active low, so the port starts as the complement of the held mask: 0x11 held reads
        // as 0xEE.
        sfrset(reg::P3, static_cast<uint8_t>(~c.held));
        uint8_t held = c.held;
        // With 0x04 both pressed and released, handling the release first would find nothing held
        // and leave the button down, with P3 at 0xFB.
        report_buttons(held, c.pressed, c.released);
        EXPECT_EQ(held, c.held_after);
        EXPECT_EQ(sfrget(reg::P3), c.p3_after);
    }
}

TEST(ToneWave, TogglesEvery0x8000OfPhaseAndSilenceKeepsIt) {
    ToneWave w;
    uint8_t out[6];
    w.step(0x4000, out, 6);  // a toggle every second byte
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6),
              (std::vector<uint8_t>{0x7F, 0x80, 0x80, 0x7F, 0x7F, 0x80}));
    const ToneWave kept = w;
    // A negative step fills zeros and leaves f and v alone, so the wave can resume where it
    // stopped.
    w.step(-1, out, 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(w.f, kept.f);
    EXPECT_EQ(w.v, kept.v);
}

}  // namespace
