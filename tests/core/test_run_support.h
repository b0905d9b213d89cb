// Shared by the run-call and snapshot tests: a program that keeps every part of the machine
// busy (LCD writes, tone changes, timer 0 interrupts, the base timer, a key), and a record of
// everything the machine did and handed the host.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "snapshot.h"
#include "test_loop_support.h"

namespace runtest {

using looptest::put;

constexpr int LOOP = 0x206;       // top of the main loop
constexpr int LCD_STORE = 0x20A;  // ST 0x180 in the loop
constexpr int T0L_VECTOR = 0x13;

inline void load_busy_program() {
    put(0x000, {0x21, 0x02, 0x00});                        // JMPF 0x200
    for (int v = 0x03; v <= 0x4B; v += 8) put(v, {0xB0});  // RETI at every vector
    put(0x200, {0x23, 0x11, 0xF0});  // MOV #0xF0, T0PRR: timer 0 counts every 16 cycles
    put(0x203, {0x23, 0x10, 0x41});  // MOV #0x41, T0CON: low half runs, interrupts
    put(LOOP, {0x62, 0x30});         // INC 0x30
    put(0x208, {0x02, 0x30});        // LD 0x30
    put(LCD_STORE, {0x13, 0x80});    // ST 0x180: LCD memory
    put(0x20C, {0x13, 0x1B});        // ST T1LR: the tone's pitch
    put(0x20E, {0x23, 0x18, 0x40});  // MOV #0x40, T1CNT: the tone on
    put(0x211, {0x01, 0xF3});        // BR LOOP
}

// A reset machine with the program, on the fake host, which presses A at poll 5 and lets go at
// poll 9.
inline void start_busy(Profile profile = Profile::Default) {
    fake_reset_all();
    vm.profile = profile;
    load_busy_program();
    resetcpu();
    host.clear_calls();
    host.on_checkevents = [] {
        if (host.polls == 5) keypress(4);
        if (host.polls == 9) keyrelease(4);
    };
}

// A run call of n ticks, paced to pace or (null) not at all.
inline RunResult run_ticks(uint64_t n, timeval* pace = nullptr) {
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = n;
    q.pace = pace;
    return run_until(q);
}

inline std::vector<uint8_t> snapshot_bytes() {
    std::vector<uint8_t> b(SNAPSHOT_SIZE);
    EXPECT_TRUE(save_snapshot(b.data(), b.size()));
    return b;
}

inline int64_t us(const timeval& t) {
    return int64_t(t.tv_sec) * 1000000 + t.tv_usec;
}

// The machine and every host call since the last clear_calls.
struct Record {
    std::vector<uint8_t> state;
    std::vector<int> pixels;  // x, y, value of each vmputpixel
    int redraws;
    std::vector<int> sounds;
    std::vector<int64_t> waits;
    int polls;

    static Record take() {
        Record r{snapshot_bytes(), {}, host.redraws, host.sounds, {}, host.polls};
        for (const PixelCall& p : host.pixels) r.pixels.insert(r.pixels.end(), {p.x, p.y, p.value});
        for (const timeval& w : host.waits) r.waits.push_back(us(w));
        return r;
    }
};

inline void expect_same(const Record& a, const Record& b) {
    EXPECT_TRUE(a.state == b.state) << "machine state differs";
    EXPECT_TRUE(a.pixels == b.pixels) << "pictures differ";
    EXPECT_EQ(a.redraws, b.redraws);
    EXPECT_TRUE(a.sounds == b.sounds) << "sound differs";
    EXPECT_EQ(a.waits, b.waits);
    EXPECT_EQ(a.polls, b.polls);
}

}  // namespace runtest
