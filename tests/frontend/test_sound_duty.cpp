// The hardware profile's tone in the audio callback: the duty wave of a period at the cycle
// clock, until sound() takes over again.
#include <gtest/gtest.h>

#include <vector>

#include "cpu.h"
#include "dingoo.h"
#include "host.h"

namespace {

std::vector<int> callback(int n) {
    std::vector<Uint8> buf(n, 0xAA);
    sound_callback(nullptr, buf.data(), n);
    return std::vector<int>(buf.begin(), buf.end());
}

// Lengths of the runs of equal bytes, the first one left out (it starts mid-run).
std::vector<int> runs(const std::vector<int>& b) {
    std::vector<int> r;
    int len = 1;
    for (size_t i = 1; i < b.size(); i++) {
        if (b[i] == b[i - 1]) {
            len++;
        } else {
            r.push_back(len);
            len = 1;
        }
    }
    r.erase(r.begin());
    return r;
}

TEST(DutyCallback, PlaysThePeriodAndDuty) {
    // Quartz ÷6: a period of 12 cycles is 455.1 Hz, 288 bytes; high for 3 of them, 72 bytes.
    play_duty({12, 3}, {32768, 6});
    const std::vector<int> b = callback(2048);
    const std::vector<int> r = runs(b);
    ASSERT_GE(r.size(), 8u);
    for (size_t i = 0; i + 1 < r.size(); i += 2) {
        const bool high_first = b[0] == 0x7F ? i % 2 == 1 : i % 2 == 0;
        EXPECT_EQ(r[i] + r[i + 1], 288) << i;
        EXPECT_EQ(high_first ? r[i] : r[i + 1], 72) << i;
    }
    for (int v : b) EXPECT_TRUE(v == 0x7F || v == 0x80);

    play_duty({0, 0}, {32768, 6});  // silence
    for (int v : callback(256)) EXPECT_EQ(v, 0);

    sound(-1);  // the default profile's tone again
    for (int v : callback(256)) EXPECT_EQ(v, 0);
    sound(0x4000);
    const std::vector<int> d = callback(16);
    EXPECT_EQ(runs(d)[0], 2);  // sound()'s own square wave
}

}  // namespace
