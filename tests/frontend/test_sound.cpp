// The square wave made by the audio callback, byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "dingoo.h"
#include "host.h"

namespace {

class Callback : public ::testing::Test {
  protected:
    void SetUp() override { tone = ToneWave{}; }
    void TearDown() override { sound(-1); }

    // One callback of n bytes at the given tone value (the buffer starts dirty).
    static std::vector<int> run(int value, int n) {
        sound(value);
        std::vector<Uint8> buf(n, 0xAA);
        sound_callback(nullptr, buf.data(), n);
        return std::vector<int>(buf.begin(), buf.end());
    }
};

struct WaveCase {
    const char* name;
    int value;
    std::vector<int> bytes;  // from the power-on phase
};

void PrintTo(const WaveCase& c, std::ostream* os) {
    *os << c.name;
}

class Wave : public Callback, public ::testing::WithParamInterface<WaveCase> {};

TEST_P(Wave, FromPowerOnPhase) {
    const WaveCase& c = GetParam();
    EXPECT_EQ(run(c.value, static_cast<int>(c.bytes.size())), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    ToneValues, Wave,
    ::testing::Values(
        WaveCase{"Quarter",
                 0x2000,
                 {0x7F, 0x7F, 0x7F, 0x80, 0x80, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x80, 0x80,
                  0x80, 0x80, 0x7F}},
        WaveCase{"Half", 0x4000, {0x7F, 0x80, 0x80, 0x7F, 0x7F, 0x80, 0x80, 0x7F, 0x7F, 0x80}},
        WaveCase{"Full", 0x8000, {0x80, 0x7F, 0x80, 0x7F, 0x80, 0x7F}},
        WaveCase{"Double", 0x10000, {0x7F, 0x7F, 0x7F, 0x7F}}),
    [](const ::testing::TestParamInfo<WaveCase>& i) { return std::string(i.param.name); });

TEST_F(Callback, SilenceIsZeroBytesAndKeepsThePhase) {
    for (int value : {-1, 0}) {
        tone.f = 0x1234;
        tone.v = 0x80;
        EXPECT_EQ(run(value, 512), std::vector<int>(512, 0)) << value;
        EXPECT_EQ(tone.f, 0x1234);
        EXPECT_EQ(tone.v, 0x80);
    }
}

// Buffers join seamlessly: tone, silence, tone again gives the same bytes as one long tone
// with the silence cut out, so a change of value never clicks back to a fresh phase.
TEST_F(Callback, PhaseCarriesAcrossBuffersAndSilence) {
    const int value = 3000;  // does not divide 0x8000: the remainder must carry
    std::vector<int> joined = run(value, 300);
    run(-1, 256);
    const std::vector<int> second = run(value, 212);
    joined.insert(joined.end(), second.begin(), second.end());

    SetUp();
    EXPECT_EQ(joined, run(value, 512));
}

TEST_F(Callback, ToggleRateIsTwiceTheToneValuePerSecond) {
    // 131072 bytes are one second at 65536 samples of two bytes.
    const std::vector<int> second = run(1000, 131072);
    int toggles = 0;
    for (size_t i = 1; i < second.size(); ++i) toggles += second[i] != second[i - 1];
    // A square wave of 2000 Hz changes level 4000 times a second.
    EXPECT_NEAR(toggles, 4000, 1);
}

}  // namespace

namespace {

// Paused, muted or fast forward: silence, and the wave goes on from where it stood after.
TEST_F(Callback, SilencedKeepsThePhase) {
    const std::vector<int> straight = run(0x2000, 8);
    tone = ToneWave{};
    run(0x2000, 3);
    sound_silenced = true;
    EXPECT_EQ(run(0x2000, 4), std::vector<int>(4, 0));
    sound_silenced = false;
    const std::vector<int> rest = run(0x2000, 5);
    EXPECT_EQ(rest, std::vector<int>(straight.begin() + 3, straight.end()));
}

TEST_F(Callback, VolumeScalesTheSamples) {
    const struct {
        int volume;
        int high, low;  // the samples 0x7F80 and 0x807F, scaled toward zero
    } cases[] = {{100, 32640, -32641}, {50, 16320, -16320}, {10, 3264, -3264}, {0, 0, 0}};
    for (const auto& c : cases) {
        tone = ToneWave{};
        sound_volume = c.volume;
        // Each byte toggles half way: 7F 80 | 80 7F | 7F 80 | 80 7F.
        const std::vector<int> b = run(0x4000, 8);
        sound_volume = 100;
        std::vector<int> samples;
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            samples.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
        EXPECT_EQ(samples, (std::vector<int>{c.low, c.high, c.low, c.high})) << c.volume;
    }
}

}  // namespace
