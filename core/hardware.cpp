// The hardware profile's clocks: the cycle rate from OCR with the 10 ms tick's fraction carried,
// the base timer on the quartz, timer 1's tone as a period and a duty, and how far a halted
// machine can skip before anything happens.
#include <array>
#include <cstdint>

#include "cpu.h"
#include "host.h"

namespace {

constexpr int32_t QUARTZ_HZ = 32768;
static_assert(QUARTZ_HZ == 1 << 15, "the idle step divides by the quartz with a shift");
constexpr int32_t CERAMIC_HZ = 6000000;
constexpr int32_t TICKS_PER_S = 100;
// Fractions of a cycle are kept in 1/1200 cycle: a tick at ÷6 or ÷12 is a whole number of them.
constexpr int32_t TICK_UNITS = TICKS_PER_S * 12;

// Base-timer periods in quartz periods. Interrupt 0 in slow mode (0.5 s) and interrupt 1 for
// BTCR 0xF4 (4096 Hz) are known; the slow interrupt-1 periods follow a sibling chip's sheet
// (976 µs, 3.9 ms, 15.6 ms, 62.5 ms), and fast mode's others are a guess in the same steps.
constexpr int32_t BT_INT0_PERIOD[2] = {16384, 64};
constexpr int32_t BT_INT1_PERIODS[2][4] = {{32, 128, 512, 2048}, {1, 2, 4, 8}};
constexpr int32_t BT_WRAP = 16384;  // every period divides it

int32_t rc_hz() {
    return vm.rc_hz > 0 ? vm.rc_hz : RC_HZ_DEFAULT;
}

// Cycles of one tick at this clock, in TICK_UNITS per cycle.
int64_t tick_units(const CycleClock& c) {
    return int64_t{c.osc_hz} * (12 / c.div);
}

// Counts of an 8-bit half from c until it overflows.
int32_t to_overflow(int32_t c) {
    return 256 - c;
}

// Counts until a running timer's next overflow, or its low half's next carry in 16-bit mode
// (so one advance never overflows a half twice); 0 when it is stopped.
int32_t timer_counts_left(int con, int32_t lo, int32_t hi) {
    if ((con & (tcon::LONG | tcon::RUN)) == (tcon::LONG | tcon::RUN)) return to_overflow(lo);
    int32_t n = 0;
    if (con & tcon::RUN_LO) n = to_overflow(lo);
    if ((con & tcon::RUN_HI) && (n == 0 || to_overflow(hi) < n)) n = to_overflow(hi);
    return n;
}

void keep_least(int32_t& best, int64_t n) {
    if (n > 0 && n < best) best = static_cast<int32_t>(n);
}

// Each BTCR value's interrupt-1 period and the period of its next enabled event (0: none). The
// periods are powers of two and interrupt 1's is always the shorter: it passes whenever
// interrupt 0's does, and the next enabled event is at the shortest enabled period.
struct BasePeriods {
    uint16_t int1;
    uint16_t wake;
};
constexpr std::array<BasePeriods, 256> base_periods() {
    std::array<BasePeriods, 256> t{};
    for (int bt = 0; bt < 256; bt++) {
        const int fast = (bt & btcr::FAST) ? 1 : 0;
        const int32_t int1 = BT_INT1_PERIODS[fast][(bt & btcr::INT1_PERIOD) >> 4];
        int32_t wake = 0;
        if (bt & btcr::INT0_ENABLE) wake = BT_INT0_PERIOD[fast];
        if (bt & btcr::INT1_ENABLE) wake = int1;
        if (!(bt & btcr::RUN)) wake = 0;
        t[bt] = {static_cast<uint16_t>(int1), static_cast<uint16_t>(wake)};
    }
    return t;
}
constexpr std::array<BasePeriods, 256> BT_PERIODS = base_periods();

// Quartz periods from the base timer's count to its next enabled event; 0 when none can come.
int32_t base_timer_quartz_left(int bt) {
    const int32_t period = BT_PERIODS[bt].wake;
    return period ? period - (vm.bt_count & (period - 1)) : 0;
}

// The clocks of vm.clocks are worked out again only when OCR or the RC rate changes: the base
// timer asks on every pass, the idle step and the tick on theirs.
__attribute__((cold, noinline)) void fill_clock_cache(int ocr) {
    ClockCache& cache = vm.clocks;
    cache.ocr_key = ocr + 1;
    cache.rc_hz = vm.rc_hz;
    cache.clock = cycle_clock(ocr);
    cache.bt_units = QUARTZ_HZ * cache.clock.div;
    // At most 40 M units a tick (RC_HZ_MAX at ÷6): 32 bits hold them.
    const int32_t tick = static_cast<int32_t>(tick_units(cache.clock));
    cache.tick_whole = tick / TICK_UNITS;
    cache.tick_part = tick % TICK_UNITS;
}

inline const ClockCache& current_clock() {
    const int ocr = sfrget(reg::OCR);
    if (ocr + 1 != vm.clocks.ocr_key || vm.rc_hz != vm.clocks.rc_hz) fill_clock_cache(ocr);
    return vm.clocks;
}

}  // namespace

CycleClock cycle_clock(int ocr) {
    const int32_t div = (ocr & ocr::DIV6) ? 6 : 12;
    if (ocr & ocr::QUARTZ) return {QUARTZ_HZ, div};
    if (ocr & ocr::CERAMIC) return {CERAMIC_HZ, div};
    return {rc_hz(), div};
}

int32_t hw_tick_cycles() {
    const ClockCache& c = current_clock();
    int32_t n = c.tick_whole;
    vm.tick_rest += c.tick_part;
    if (vm.tick_rest >= TICK_UNITS) {
        vm.tick_rest -= TICK_UNITS;
        n++;
    }
    return n;
}

void hw_clock_start() {
    vm.tick_rest = 0;
    vm.spd = hw_tick_cycles();
    vm.bt_count = 0;
    vm.bt_frac = 0;
}

// The part of the tick still to run keeps its time at the new rate; so does the base timer's
// part of a quartz period.
void hw_clock_changed(int old_ocr, int new_ocr) {
    const CycleClock from = cycle_clock(old_ocr);
    const CycleClock to = cycle_clock(new_ocr);
    const int64_t left = vm.spd > vm.cyclesum ? vm.spd - vm.cyclesum : 0;
    vm.spd = vm.cyclesum + static_cast<int32_t>(left * tick_units(to) / tick_units(from));
    vm.bt_frac = static_cast<int32_t>(int64_t{vm.bt_frac} * to.osc_hz / from.osc_hz);
}

void hw_base_timer(int cycles) {
    const int bt = sfrget(reg::BTCR);
    if (!(bt & btcr::RUN)) return;
    const ClockCache& c = current_clock();
    const int32_t osc = c.clock.osc_hz;
    int32_t q;
    if (cycles <= 255) {
        // An instruction's few cycles keep the sum in 32 bits, and at a fast clock most passes
        // end here, short of a whole quartz period.
        const int32_t units = vm.bt_frac + cycles * c.bt_units;
        if (units < osc) {
            vm.bt_frac = units;
            return;
        }
        q = units / osc;
        vm.bt_frac = units % osc;
    } else {
        const int64_t units = vm.bt_frac + int64_t{cycles} * c.bt_units;
        q = static_cast<int32_t>(units / osc);
        vm.bt_frac = static_cast<int32_t>(units % osc);
        if (q == 0) return;
    }
    const int32_t from = vm.bt_count;
    const int32_t to = from + q;
    vm.bt_count = to & (BT_WRAP - 1);
    // A power-of-two period passed when a bit at or above it changed.
    const int32_t changed = from ^ to;
    if (changed < BT_PERIODS[bt].int1) return;
    int flags = bt | btcr::INT1_FLAG;
    if (bt & btcr::INT1_ENABLE) vm.intreq |= irq::BASE;
    if (changed >= BT_INT0_PERIOD[(bt & btcr::FAST) ? 1 : 0]) {
        flags |= btcr::INT0_FLAG;
        if (bt & btcr::INT0_ENABLE) vm.intreq |= irq::BASE;
    }
    sfrset(reg::BTCR, flags);
}

int32_t hw_cycles_to_base_flag() {
    const int bt = sfrget(reg::BTCR);
    if (!(bt & btcr::RUN)) return INT32_MAX;
    const ClockCache& c = current_clock();
    const int32_t period = BT_PERIODS[bt].int1;
    const int32_t q = period - (vm.bt_count & (period - 1));
    // The pass of n cycles crosses it when bt_frac + n × bt_units reaches q quartz periods.
    const int64_t units = int64_t{q} * c.clock.osc_hz - vm.bt_frac;
    const int64_t n = (units + c.bt_units - 1) / c.bt_units;
    return n < INT32_MAX ? static_cast<int32_t>(n) : INT32_MAX;
}

int32_t hw_idle_cycles() {
    int32_t best = vm.spd > vm.cyclesum ? vm.spd - vm.cyclesum : 1;
    const int t0 = sfrget(reg::T0CON);
    const int t1 = sfrget(reg::T1CNT);
    if ((t0 | t1) & tcon::RUN) {
        if (const int32_t n = timer_counts_left(t0, vm.t0l, vm.t0h))
            keep_least(best, int64_t{n - 1} * vm.t0scale + (vm.t0scale - vm.t0base));
        keep_least(best, timer_counts_left(t1, vm.t1l, vm.t1h));
    }
    if (const int32_t q = base_timer_quartz_left(sfrget(reg::BTCR))) {
        const ClockCache& c = current_clock();
        // The base timer's units to its event; it bounds the step only when they run out
        // within best - 1 cycles.
        const int64_t units = int64_t{q} * c.clock.osc_hz - vm.bt_frac;
        if (units > 0 && units <= int64_t{best - 1} * c.bt_units) {
            // Rounded up; a cycle's units are 2^15 × div, so the division by div stays in 32 bits.
            const int32_t per_div = static_cast<int32_t>((units + QUARTZ_HZ - 1) >> 15);
            best = (per_div + c.clock.div - 1) / c.clock.div;
        }
    }
    return best;
}

ToneShape hw_tone() {
    const int con = sfrget(reg::T1CNT);
    const bool routed = (sfrget(reg::P1DDR) & 0x80) && (sfrget(reg::P1FCR) & 0x80);
    if (!routed || !(con & tcon::RUN_LO) || !(con & tcon::PWM)) return {0, 0};
    int32_t reload = sfrget(reg::T1LR);
    int32_t match = sfrget(reg::T1LC);
    int32_t top = 256;
    if ((con & (tcon::LONG | tcon::RUN)) ==
        (tcon::LONG | tcon::RUN)) {  // both halves as one counter
        reload |= sfrget(reg::T1HR) << 8;
        match |= sfrget(reg::T1HC) << 8;
        top = 65536;
    }
    // Before the match the level is high, after it low; no match inside the count is no wave.
    if (match <= reload) return {0, 0};
    return {top - reload, match - reload};
}

void tone_as_sound(const ToneShape& shape, const CycleClock& clock) {
    if (shape.period == 0) {
        hooks.host.sound(-1);
        return;
    }
    // sound(v) plays 2v Hz.
    const int64_t v = int64_t{clock.osc_hz} / (int64_t{2} * clock.div * shape.period);
    hooks.host.sound(v > 0 ? static_cast<int>(v) : 1);
}

void hw_sound() {
    hooks.tone(hw_tone(), cycle_clock(sfrget(reg::OCR)));
}
