// Opening the audio device, and the tone it plays, through SDL's disk driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cpu.h"
#include "dingoo.h"
#include "host.h"

namespace {

// Each test picks its driver before the audio subsystem starts, and leaves it shut again.
class Audio : public ::testing::Test {
  protected:
    void SetUp() override {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sound_told = false;
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sound(-1);
        if (!file_.empty()) std::remove(file_.c_str());
    }
    void use_disk(const std::string& file) {
        file_ = file;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);  // ms between buffers; the default is 150
    }
    static std::string init_sound_errors() {
        Capture err(2);
        init_sound();
        return err.text();
    }
    std::string file_;
};

// The library's audio start succeeds even with no usable driver; the device open then fails.
// Whether a later launch tries again depends on whether the subsystem is still up.
TEST_F(Audio, NoDriverIsReportedOnceAndNotRetried) {
    setenv("SDL_AUDIODRIVER", "none-such", 1);
    EXPECT_EQ(init_sound_errors(), "Failed to SDL_OpenAudio, sound disabled.\n");
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(init_sound_errors(), "");
}

// Tried again at every launch, but said once: the driver's own lines stay off the terminal.
TEST_F(Audio, DeviceThatWillNotOpenIsTriedAgainAndToldOnce) {
    use_disk("/nonexistent-dir/audio.raw");
    file_.clear();
    for (int launch = 0; launch < 3; ++launch) {
        EXPECT_EQ(init_sound_errors(),
                  launch == 0 ? "Failed to SDL_OpenAudio, sound disabled.\n" : "")
            << launch;
        // The failed open shut the subsystem down again, so the next launch tries anew.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
}

TEST_F(Audio, ToneIsASquareWaveOfTwiceTheValue) {
    char name[] = "/tmp/vmu-tone-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    use_disk(name);

    const int value = 1000;
    sound(value);
    // The disk driver announces itself, but not on the terminal.
    EXPECT_EQ(init_sound_errors(), "");
    EXPECT_EQ(init_sound_errors(), "") << "a second launch must not reopen the device";

    // Two seconds of 16-bit samples at 65536 per second; the disk driver writes quickly.
    constexpr long want = 2 * 65536 * 2;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    struct stat st {};
    while (stat(name, &st) == 0 && st.st_size < want &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SDL_PauseAudio(1);
    ASSERT_GE(st.st_size, want);

    std::ifstream in(name, std::ios::binary);
    std::vector<unsigned char> raw(want);
    in.read(reinterpret_cast<char*>(raw.data()), want);
    ASSERT_EQ(in.gcount(), want);

    // Little-endian signed samples; count level changes over the second second.
    int changes = 0;
    int prev = 0;
    for (long i = 65536; i < 2 * 65536; ++i) {
        const int s = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        const int sign = s < 0 ? -1 : 1;
        // Both bytes are 0x7F or 0x80: full-scale either way.
        ASSERT_TRUE(std::abs(s) >= 0x7F7F && std::abs(s) <= 0x8081) << "sample " << i << ": " << s;
        if (i > 65536 && sign != prev) ++changes;
        prev = sign;
    }
    const double hz = changes / 2.0;
    EXPECT_NEAR(hz, 2.0 * value, 2.0);
}

// The main loop changes the tone, its duty, the volume and the mute while the audio thread
// plays: every change is taken whole at a buffer (the ThreadSanitizer build checks the sharing).
TEST_F(Audio, TonesChangeWhileTheAudioThreadPlays) {
    char name[] = "/tmp/vmu-tone-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    use_disk(name);
    sound(500);
    EXPECT_EQ(init_sound_errors(), "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        if (i % 2)
            play_duty({12 + i % 50, 1 + i % 11}, {32768, i % 3 ? 6 : 12});
        else
            sound(i % 7 == 0 ? 0 : 100 + i % 900);
        sound_volume.store(i % 11 * 10, std::memory_order_relaxed);
        sound_silenced.store(i % 13 == 0, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    SDL_PauseAudio(1);
    sound_volume.store(100);
    sound_silenced.store(false);
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_GT(st.st_size, 0);  // the thread played all along
}

}  // namespace
