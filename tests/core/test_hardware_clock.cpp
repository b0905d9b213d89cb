// The hardware profile's clocks as pure arithmetic: the cycle rate of each OCR, the tick's
// carried fraction, a clock change inside a tick, the base timer's periods, timer 1's tone and
// the idle step of a halted machine.
#include <gtest/gtest.h>

#include "fakehost.h"

namespace {

void hardware_at(int ocr) {
    fake_reset_all();
    vm.profile = Profile::Hardware;
    sfrset(reg::OCR, ocr);
    hw_clock_start();
}

TEST(HardwareClock, RateOfEachOcr) {
    struct {
        int ocr, rc_hz;
        int32_t osc, div;
    } cases[] = {
        {0xA3, 0, 32768, 6},   {0xA0, 0, 32768, 6},    {0x20, 0, 32768, 12},
        {0x81, 0, 800000, 6},  {0x00, 0, 800000, 12},  {0x81, 600000, 600000, 6},
        {0x92, 0, 6000000, 6}, {0x10, 0, 6000000, 12}, {0xB0, 0, 32768, 6},
    };
    for (auto c : cases) {
        fake_reset_all();
        vm.rc_hz = c.rc_hz;
        const CycleClock k = cycle_clock(c.ocr);
        EXPECT_EQ(k.osc_hz, c.osc) << std::hex << c.ocr;
        EXPECT_EQ(k.div, c.div) << std::hex << c.ocr;
    }
}

// A minute of ticks gives the exact rate, whatever the fraction per tick.
TEST(HardwareClock, TickFractionCarries) {
    struct {
        int ocr, rc_hz;
        int64_t per_minute;
    } cases[] = {
        {0xA3, 0, 327680},        // 5461.33 cycles a second
        {0x20, 0, 163840},        // 2730.67
        {0x81, 0, 8000000},       // 133,333.33
        {0x81, 700000, 7000000},  // 116,666.67
        {0x92, 0, 60000000},
    };
    for (auto c : cases) {
        hardware_at(c.ocr);
        vm.rc_hz = c.rc_hz;
        hw_clock_start();
        int64_t sum = vm.spd;
        int32_t least = vm.spd, most = vm.spd;
        for (int t = 1; t < 6000; t++) {
            const int32_t n = hw_tick_cycles();
            sum += n;
            least = std::min(least, n);
            most = std::max(most, n);
        }
        EXPECT_EQ(sum, c.per_minute) << std::hex << c.ocr;
        EXPECT_LE(most - least, 1);  // spread evenly, not caught up at the end
    }
}

TEST(HardwareClock, ChangeInsideATickKeepsItsTime) {
    hardware_at(0x81);  // 1333 or 1334 cycles a tick
    EXPECT_EQ(vm.spd, 1333);
    vm.cyclesum = 333;  // a quarter gone: 1000 cycles left
    hw_clock_changed(0x81, 0xA3);
    // 1000 cycles at 133,333 Hz are 7.5 ms, which is 40.96 cycles at 5461.33 Hz.
    EXPECT_EQ(vm.spd, 333 + 40);
    // Past the end of the tick already: it ends at the next pass.
    vm.cyclesum = 500;
    hw_clock_changed(0xA3, 0x81);
    EXPECT_EQ(vm.spd, 500);
}

struct BaseCase {
    const char* what;
    int ocr, btcr;
    int cycles_quiet;  // cycles that pass without the event
    int flag;          // the BTCR flag it then sets
    bool request;
};

TEST(HardwareClock, BaseTimerPeriods) {
    const BaseCase cases[] = {
        // 16384 quartz periods are 2730.67 cycles at quartz ÷6.
        {"interrupt 0, half a second", 0xA3, 0x41, 2730, 0x02, true},
        {"interrupt 0 disabled: the flag only", 0xA3, 0x40, 2730, 0x02, false},
        // 1/4096 s is 244.14 cycles at 1 MHz.
        {"interrupt 1 at 4096 Hz", 0x92, 0xF4, 244, 0x08, true},
        // Interrupt 0 in fast mode: 64 quartz periods, 1953 cycles at 1 MHz.
        {"fast interrupt 0", 0x92, 0xC1, 1953, 0x02, true},
        {"interrupt 1, 2048 quartz periods", 0x81, 0x74, 8333, 0x08, true},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        hardware_at(c.ocr);
        sfrset(reg::BTCR, c.btcr);
        // The other interrupt's flag may come and go meanwhile: software clears flags.
        for (int i = 0; i < c.cycles_quiet; i++) hw_base_timer(1);
        EXPECT_EQ(sfrget(reg::BTCR) & ~0x0A, c.btcr);
        EXPECT_EQ(sfrget(reg::BTCR) & c.flag, 0);
        EXPECT_EQ(vm.intreq, 0);
        hw_base_timer(1);
        EXPECT_EQ(sfrget(reg::BTCR) & c.flag, c.flag);
        EXPECT_EQ(vm.intreq, c.request ? 0x08 : 0);
    }
    // Stopped (bit 6 clear): nothing moves.
    hardware_at(0xA3);
    sfrset(reg::BTCR, 0x05);
    hw_base_timer(100000);
    EXPECT_EQ(vm.bt_count, 0);
    EXPECT_EQ(sfrget(reg::BTCR), 0x05);
}

// One long step lands where single cycles land.
TEST(HardwareClock, BaseTimerInOneStep) {
    hardware_at(0xA3);
    sfrset(reg::BTCR, 0x41);
    for (int i = 0; i < 1000; i++) hw_base_timer(1);
    const int32_t count = vm.bt_count, frac = vm.bt_frac;
    hardware_at(0xA3);
    sfrset(reg::BTCR, 0x41);
    hw_base_timer(1000);
    EXPECT_EQ(vm.bt_count, count);
    EXPECT_EQ(vm.bt_frac, frac);
}

TEST(HardwareClock, ToneShape) {
    struct {
        int t1cnt, t1lr, t1lc, t1hr, t1hc, routing;
        int32_t period, high;
    } cases[] = {
        {0x50, 0xFE, 0xFF, 0, 0, 0x80, 2, 1},  // the firmware's beep
        {0x50, 0x40, 0xA0, 0, 0, 0x80, 192, 96},
        {0x50, 0x00, 0x80, 0, 0, 0x80, 256, 128},
        {0x50, 0x39, 0x60, 0, 0, 0x80, 199, 39},
        {0x50, 0xFF, 0xFF, 0, 0, 0x80, 0, 0},              // silence
        {0x50, 0x80, 0x40, 0, 0, 0x80, 0, 0},              // no match inside the count
        {0x40, 0x40, 0xA0, 0, 0, 0x80, 0, 0},              // the output is not the tone's
        {0x10, 0x40, 0xA0, 0, 0, 0x80, 0, 0},              // stopped
        {0x50, 0x40, 0xA0, 0, 0, 0x00, 0, 0},              // P1 bit 7 not routed
        {0xF0, 0x00, 0x00, 0xF0, 0xF8, 0x80, 4096, 2048},  // both halves as one
    };
    for (auto c : cases) {
        fake_reset_all();
        vm.profile = Profile::Hardware;
        sfrset(reg::T1CNT, c.t1cnt);
        sfrset(reg::T1LR, c.t1lr);
        sfrset(reg::T1LC, c.t1lc);
        sfrset(reg::T1HR, c.t1hr);
        sfrset(reg::T1HC, c.t1hc);
        sfrset(reg::P1DDR, c.routing);
        sfrset(reg::P1FCR, c.routing | 0x3F);
        const ToneShape t = hw_tone();
        EXPECT_EQ(t.period, c.period) << std::hex << c.t1cnt << " " << c.t1lr << " " << c.t1lc;
        EXPECT_EQ(t.high, c.high) << std::hex << c.t1cnt << " " << c.t1lr << " " << c.t1lc;
    }
}

TEST(HardwareClock, IdleStep) {
    hardware_at(0x81);  // 1333 cycles this tick
    sfrset(reg::BTCR, 0x00);
    vm.cyclesum = 1000;
    EXPECT_EQ(hw_idle_cycles(), 333);  // to the tick's end
    // Timer 1 low half at 0xF0: 16 cycles to its overflow.
    sfrset(reg::T1CNT, 0x40);
    vm.t1l = 0xF0;
    EXPECT_EQ(hw_idle_cycles(), 16);
    // Timer 0 counting every 100 cycles, 40 of them in, one count to go: 60 cycles.
    sfrset(reg::T1CNT, 0);
    sfrset(reg::T0CON, 0x40);
    vm.t0scale = 100;
    vm.t0base = 40;
    vm.t0l = 0xFF;
    EXPECT_EQ(hw_idle_cycles(), 60);
    // Timer 0 in 16-bit mode: to the low half's next carry (2 counts, 160 cycles).
    sfrset(reg::T0CON, 0xE0);
    vm.t0l = 0xFE;
    EXPECT_EQ(hw_idle_cycles(), 160);
    // An enabled base-timer event 50 quartz periods ahead: 50 × 800000 / (6 × 32768) = 203.5.
    sfrset(reg::T0CON, 0);
    sfrset(reg::BTCR, 0x41);
    vm.bt_count = 16384 - 50;
    EXPECT_EQ(hw_idle_cycles(), 204);
    // Disabled events do not bound the step; the flags still follow in the long step.
    sfrset(reg::BTCR, 0x40);
    EXPECT_EQ(hw_idle_cycles(), 333);
    hw_base_timer(333);
    EXPECT_EQ(sfrget(reg::BTCR) & 0x02, 0x02);
}

}  // namespace
