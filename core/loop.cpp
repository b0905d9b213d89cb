// The execution loop: one instruction per pass, then the cycle sum and the 10 ms tick, the
// two timers, the firmware hook, the button-port request and at most one interrupt.
#include <algorithm>

#include "cpu.h"
#include "exec.h"
#include "host.h"

Hooks hooks;

namespace {

constexpr int32_t TICK_US = 10000;
constexpr int32_t US_PER_S = 1000000;
constexpr int32_t TICKS_PER_BASE = 50;

struct TimerRegs {
    int con, lr, hr;
    int32_t req_lo, req_hi;  // the 16-bit overflow requests through req_hi
};
constexpr TimerRegs TIMER0{reg::T0CON, reg::T0LR, reg::T0HR, irq::T0L, irq::T0H};
constexpr TimerRegs TIMER1{reg::T1CNT, reg::T1LR, reg::T1HR, irq::T1, irq::T1};

// One 8-bit half counts n on; true when it overflowed and was reloaded.
inline bool count_half(int32_t& c, int n, int reload) {
    c += n;
    if (c <= 255) return false;
    c = c - 256 + reload;
    if (c > 255) c = reload;  // passed the top again from a reload near it
    return true;
}

// A running timer counts n on. Flags and requests follow an overflow only. Inlined so the
// register offsets are constants on the pass that runs it.
VMU_ALWAYS_INLINE void count_timer(int32_t& lo, int32_t& hi, const TimerRegs& r, int n) {
    int con = sfrget(r.con);
    // Bit 5 counts as one 16-bit counter only while both halves run.
    if ((con & (tcon::LONG | tcon::RUN)) == (tcon::LONG | tcon::RUN)) {
        lo += n;
        if (lo <= 255) return;
        lo -= 256;
        if (++hi <= 255) return;
        // Passed 0xFFFF: the excess carries on from the 16-bit reload.
        lo += sfrget(r.lr);
        hi = sfrget(r.hr);
        if (lo > 255) {
            lo -= 256;
            hi++;
        }
        if (hi > 255) {
            lo = sfrget(r.lr);
            hi = sfrget(r.hr);
        }
        con |= tcon::OV_LO | tcon::OV_HI;
        if (con & tcon::IE_HI) vm.intreq |= r.req_hi;
    } else {
        if ((con & tcon::RUN_LO) && count_half(lo, n, sfrget(r.lr))) {
            con |= tcon::OV_LO;
            if (con & tcon::IE_LO) vm.intreq |= r.req_lo;
        }
        if ((con & tcon::RUN_HI) && count_half(hi, n, sfrget(r.hr))) {
            con |= tcon::OV_HI;
            if (con & tcon::IE_HI) vm.intreq |= r.req_hi;
        }
    }
    sfrset(r.con, con);
}

// Timer 0's prescaler passed its period: the counts it owes.
__attribute__((noinline)) void prescale_timer0() {
    const int n = vm.t0base / vm.t0scale;
    vm.t0base -= n * vm.t0scale;
    count_timer(vm.t0l, vm.t0h, TIMER0, n);
}

__attribute__((noinline)) void count_timer1(int cycles) {
    count_timer(vm.t1l, vm.t1h, TIMER1, cycles);
}

// Most passes overflow nothing: those only add. The rest go out of line.
VMU_ALWAYS_INLINE void advance_timers(int cycles) {
    if (sfrget(reg::T0CON) & tcon::RUN) {
        vm.t0base += cycles;
        if (vm.t0base >= vm.t0scale) prescale_timer0();
    }
    const int con = sfrget(reg::T1CNT);
    if (con & tcon::RUN) {
        const int lo = vm.t1l + ((con & tcon::RUN_LO) ? cycles : 0);
        const int hi = vm.t1h + ((con & tcon::RUN_HI) ? cycles : 0);
        const bool long_count = (con & (tcon::LONG | tcon::RUN)) == (tcon::LONG | tcon::RUN);
        if (long_count || lo > 255 || hi > 255)
            count_timer1(cycles);
        else {
            vm.t1l = lo;
            vm.t1h = hi;
        }
    }
}

}  // namespace

void catch_up() {
    if (vm.cycles_owed) {
        const int32_t n = vm.cycles_owed;
        vm.cycles_owed = 0;
        vm.cyclesum += n;
        advance_timers(n);
        if (hardware_profile()) hw_base_timer(n);
    }
    vm.cycles_slack = 0;
    vm.check_pending = 1;
}

namespace {

// One run_until call: its limits and what it has done.
struct Run {
    timeval* pace;
    uint64_t tick_limit;  // UINT64_MAX: none
    uint64_t ticks = 0;
    uint64_t insns = 0;
};

// Host work once per spd cycles. Rare next to the passes, so kept out of line. Returns the
// stop:: bits that end the run after this pass. In the hardware profile the base timer runs on
// its own and each tick takes its length from the clock.
template <bool HW>
__attribute__((noinline)) uint32_t tick(Run& r) {
    if (vm.lcd_updated)
        lcdrefresh();
    else if (vm.lcd_pending)
        lcd_show_pending();
    if (r.pace) {
        timeval now;
        hooks.clock_now(&now);
        advance_deadline(r.pace);
        timeval remaining = remaining_time(*r.pace, now);
        hooks.host.waitforevents(&remaining);
    }
    hooks.host.checkevents();
    if (hooks.lcd_shades) lcd_shade_tick();
    vm.cyclesum -= vm.spd;
    if (HW) {
        vm.spd = hw_tick_cycles();
        if (vm.sleeping) firmware_sleep_keys();
    } else if (++vm.tickcount >= TICKS_PER_BASE) {
        vm.intreq |= irq::BASE;
        vm.tickcount -= TICKS_PER_BASE;
    }
    ++r.ticks;
    return (vm.salir ? stop::QUIT : 0) | (r.ticks == r.tick_limit ? stop::TICKS : 0);
}

// HALT ends at any request, taken or not (with IE bit 7 clear it stays pending). The
// firmware's sleep ends only at a key.
void wake_from_halt() {
    if ((vm.intreq & irq::ALL) && !vm.sleeping)
        vm.sfr[reg::PCON - 0x100] &= static_cast<uint8_t>(~PCON_HALT);
}

// Counts to a running timer's next event, by count_timer's rule: its next overflow, or as one
// 16-bit counter its low half's next carry (an advance carries at most once); 0 when stopped.
int timer_counts_to_event(int con, int32_t lo, int32_t hi) {
    if ((con & (tcon::LONG | tcon::RUN)) == (tcon::LONG | tcon::RUN)) return 256 - lo;
    int n = 0;
    if (con & tcon::RUN_LO) n = 256 - lo;
    if ((con & tcon::RUN_HI) && (n == 0 || 256 - hi < n)) n = 256 - hi;
    return n;
}

// The plain passes leave the cycle sum and the timers behind by cycles_owed until the pass on
// which something happens: a tick, a timer 0 prescaler count or a timer 1 overflow, and in the
// hardware profile a base-timer flag. cycles_slack is how many cycles that is from the last
// settling; 0 makes the next pass settle.
template <bool HW>
int32_t cycles_to_event() {
    int32_t s = vm.spd - vm.cyclesum;
    if (const int k = timer_counts_to_event(sfrget(reg::T0CON), vm.t0l, vm.t0h))
        s = std::min(s, k * vm.t0scale - vm.t0base);  // prescaler counts to the event
    if (const int k = timer_counts_to_event(sfrget(reg::T1CNT), vm.t1l, vm.t1h)) s = std::min(s, k);
    if (HW) s = std::min(s, hw_cycles_to_base_flag());
    return s;
}

// The pass that reached cycles_slack: the earlier passes' cycles, then this one's as a pass
// always counts them (cycle sum, tick, timers).
template <bool HW>
__attribute__((noinline)) uint32_t settle(Run& r, int cycles) {
    const int32_t before = vm.cycles_owed - cycles;
    vm.cycles_owed = 0;
    if (before) {
        advance_timers(before);
        if (HW) hw_base_timer(before);
    }
    vm.cyclesum += before + cycles;
    const uint32_t why = vm.cyclesum >= vm.spd ? tick<HW>(r) : 0;
    if ((sfrget(reg::T0CON) | sfrget(reg::T1CNT)) & tcon::RUN) advance_timers(cycles);
    if (HW) hw_base_timer(cycles);
    vm.cycles_slack = cycles_to_event<HW>();
    vm.check_pending = 1;
    return why;
}

void take_interrupt(int32_t pending) {
    const int i = __builtin_ctz(static_cast<unsigned>(pending));
    vm.intreq &= ~(int32_t{1} << i);
    push(vm.pc & 0xFF);
    push((vm.pc >> 8) & 0xFF);
    vm.imask += 1;
    const int32_t from = vm.pc;
    vm.pc = 8 * i + 3;
    if (hooks.interrupt) hooks.interrupt(vm.pc, from);
}

// The end of every pass: the firmware when a game without a BIOS has cleared EXT bit 0, the
// button port's request and at most one interrupt. False when the game has left.
template <bool HW>
VMU_ALWAYS_INLINE bool end_pass() {
    // Without a BIOS a cleared EXT bit 0 means the game jumped into the firmware.
    if (!(sfrget(reg::EXT) & EXT_FLASH) && !vm.hasbios) {
        catch_up();
        vm.pc = hooks.fwcall(vm.pc);
        if (vm.pc == 0) return false;
        vm.sfr[reg::EXT - 0x100] |= EXT_FLASH;
    }
    if (vm.imask == 0) {
        if ((sfrget(reg::P3INT) & (p3int::IE | p3int::REQ)) == (p3int::IE | p3int::REQ))
            vm.intreq |= irq::PORT;
        if (HW) wake_from_halt();
        const int32_t pending = vm.intreq & irq::ALL;
        // Asleep, the firmware runs and the game's handlers wait.
        if (pending && (sfrget(reg::IE) & IE_MASTER) && !(HW && vm.sleeping))
            take_interrupt(pending);
    } else if (HW) {
        wake_from_halt();
    }
    return true;
}

// Halted or asleep in the firmware (hardware profile): no instruction runs.
inline bool idle() {
    return (sfrget(reg::PCON) & PCON_HALT) || vm.sleeping;
}

// The hardware profile's plain passes while the machine is halted, settled, as the passes
// that step run them: the clock skips to the next thing that can happen. Until the machine
// wakes (0) or something ends the run (its stop:: bits).
VMU_ALWAYS_INLINE uint32_t idle_passes(Run& r) {
    while (idle()) {
        const int cycles = hw_idle_cycles();
        vm.cyclesum += cycles;
        const uint32_t why = vm.cyclesum >= vm.spd ? tick<true>(r) : 0;
        if ((sfrget(reg::T0CON) | sfrget(reg::T1CNT)) & tcon::RUN) advance_timers(cycles);
        hw_base_timer(cycles);
        if (vm.sleeping) firmware_sleep_requests();
        if (!end_pass<true>()) return why | stop::EXIT;
        if (why) return why;
    }
    return 0;
}

}  // namespace

void advance_deadline(timeval* deadline) {
    deadline->tv_usec += TICK_US;
    if (deadline->tv_usec >= US_PER_S) {
        deadline->tv_usec -= US_PER_S;
        deadline->tv_sec += 1;
    }
}

timeval remaining_time(const timeval& deadline, const timeval& now) {
    timeval r{0, 0};
    if (deadline.tv_sec < now.tv_sec ||
        (deadline.tv_sec == now.tv_sec && now.tv_usec >= deadline.tv_usec))
        return r;
    r.tv_sec = deadline.tv_sec - now.tv_sec;
    r.tv_usec = deadline.tv_usec - now.tv_usec;
    if (r.tv_usec < 0) {
        r.tv_usec += US_PER_S;
        r.tv_sec -= 1;
    }
    return r;
}

namespace {

// The passes. CHECKED adds what only some runs need before each instruction: the quit flag,
// the budget, the breakpoints and the trace hook. The plain variant tests none of them, so a
// run without them pays nothing. HW is the hardware profile: HALT, sleep and the base timer.
template <bool CHECKED, bool HW>
uint32_t passes(Run& r, const RunRequest& q) {
    const uint64_t budget = (q.mask & stop::BUDGET) ? q.insns : UINT64_MAX;
    const uint8_t* breaks = (q.mask & stop::BREAK) ? q.breakpoints : nullptr;
    uint64_t n = 0;
    // A breakpoint where the run starts is passed over (a run goes on from a stop there), but
    // only there: a run that starts halted looks at the first instruction after the wake-up.
    const int start_pc = vm.pc & 0xFFFF;
    // These passes keep the clocks up as they go: nothing to catch up.
    auto done = [&](uint32_t why) {
        r.insns = n;
        return why;
    };
    uint32_t why = vm.salir ? stop::QUIT : 0;
    if (!CHECKED && why) return done(why);
    for (;;) {
        // Halted (PCON bit 0) or asleep in the firmware: no instruction runs, and the clock
        // skips ahead to the next thing that can happen.
        const bool idle = HW && ((sfrget(reg::PCON) & PCON_HALT) || vm.sleeping);
        if (CHECKED) {
            if (vm.salir) why |= stop::QUIT;
            if (n == budget) why |= stop::BUDGET;
            const int pc = vm.pc & 0xFFFF;
            if (breaks && (n || pc != start_pc) && ((breaks[pc >> 3] >> (pc & 7)) & 1))
                why |= stop::BREAK;
            if (why) return done(why);
            if (!idle && hooks.trace) hooks.trace();
        }
        if (!idle) ++n;
        const int cycles = idle ? hw_idle_cycles() : exec_insn();

        vm.cyclesum += cycles;
        if (vm.cyclesum >= vm.spd) why = tick<HW>(r);
        // Fast path: stopped timers cost a test.
        if ((sfrget(reg::T0CON) | sfrget(reg::T1CNT)) & tcon::RUN) advance_timers(cycles);
        if (HW) {
            hw_base_timer(cycles);
            if (vm.sleeping) firmware_sleep_requests();
        }
        if (!end_pass<HW>()) return done(why | stop::EXIT);
        if (!CHECKED && why) return done(why);
    }
}

// The plain passes, the path every host takes: the interpreter inline with pc, rom and the
// cycle count in registers, no call per instruction. The cycle sum, the timers and the base
// timer settle only on the pass where something falls due (cycles_owed), and a pass ends as
// above only when check_pending says what it looks at may have changed. In the hardware
// profile a halted machine runs its passes settled, as the passes that step do.
//
// The look of a pass the interpreter (run_plain) stopped at, with vm.pc and cycles_owed up to
// date: nonzero ends the run. Out of line, so the interpreter's registers stay its own.
template <bool HW>
VMU_ALWAYS_INLINE uint32_t look(Run& r, int cycles, uint32_t insns) {
    auto done = [](uint32_t why) {
        catch_up();
        return why;
    };
    // (insns: since the last look, which comes at least once a tick, so 32 bits hold them)
    r.insns += insns;
    uint32_t why = 0;
    if (vm.cycles_owed >= vm.cycles_slack) why = settle<HW>(r, cycles);
    if (vm.check_pending) {
        vm.check_pending = 0;
        if (!end_pass<HW>()) return done(why | stop::EXIT);
        if (why) return done(why);
        // Halted: the passes that skip, until something wakes the machine; then the next pass
        // settles. (A run that starts halted has skipped in run_passes.)
        if (HW && idle()) {
            catch_up();
            why = idle_passes(r);
            vm.check_pending = 0;
            vm.cycles_slack = 0;
            if (why) return done(why);
        }
    }
    return 0;
}

template <bool HW>
struct Look {
    Run* r;
    VMU_ALWAYS_INLINE uint32_t operator()(int cycles, uint32_t insns) const {
        return look<HW>(*r, cycles, insns);
    }
};

template <bool WATCH, bool HW>
uint32_t plain_passes(Run& r) {
    if (vm.salir) {
        catch_up();
        return stop::QUIT;
    }
    vm.cycles_slack = 0;
    vm.check_pending = 1;
    // (the data hook sees each instruction's address in vm.pc)
    return exec::Exec<WATCH, true, HW>::run_plain(Look<HW>{&r});
}

RunResult run_passes(const RunRequest& q) {
    const bool tick_limit = q.mask & stop::TICKS;
    if (tick_limit && q.ticks == 0) return {stop::TICKS, 0, 0};
    Run r{q.pace, tick_limit ? q.ticks : UINT64_MAX};
    const bool checked = hooks.trace || (q.mask & (stop::BUDGET | stop::BREAK));
    uint32_t why;
    const bool hw = hardware_profile();
    if (checked)
        why = hw ? passes<true, true>(r, q) : passes<true, false>(r, q);
    else if (hw) {
        // A run that starts halted skips here first, the clocks settled as every run leaves
        // them: a halted game spends its time here.
        why = vm.salir ? stop::QUIT : idle_passes(r);
        if (!why) why = hooks.data ? plain_passes<true, true>(r) : plain_passes<false, true>(r);
    } else
        why = hooks.data ? plain_passes<true, false>(r) : plain_passes<false, false>(r);
    if (vm.lcd_pending) lcd_show_pending();  // a display switch after the last tick
    vm.session.insns_run += r.insns;
    return {why, r.ticks, r.insns};
}

}  // namespace

bool game_exited() {
    return !vm.hasbios && !(sfrget(reg::EXT) & EXT_FLASH);
}

RunResult run_until(const RunRequest& request) {
    if (game_exited()) return {stop::EXIT, 0, 0};
    return run_passes(request);
}

// Not through run_until: a machine set up with EXT bit 0 clear enters the firmware on its first
// pass here, as it always has.
void run_loop() {
    timeval deadline;
    hooks.clock_now(&deadline);
    RunRequest q;
    q.pace = &deadline;
    run_passes(q);
}

void run_cpu() {
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;
    run_loop();
}
