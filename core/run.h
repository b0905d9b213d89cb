// Running the machine: what a host, a test or a tool asks of a run and puts in its way.
//
// One pass runs one instruction, then the cycle sum and, every spd cycles, a tick (LCD redraw
// if changed, pacing, key poll, base timer), the timers, the firmware hook and at most one
// interrupt.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "clock.h"
#include "firmware.h"
#include "hardware.h"
#include "host.h"
#include "machine.h"

// Everything a host, a test or a tool may put in the core's way, in one place. Change them
// between run_until calls: whether trace and data are set is read when a call starts.
struct Hooks {
    // The host's five functions (host.h).
    Host host = NULL_HOST;
    // Before every instruction, for tracing and counting. Null costs nothing: the loop then
    // runs a variant without the call.
    void (*trace)() = nullptr;
    // The firmware, entered when a game without a BIOS clears EXT bit 0.
    int (*fwcall)(int vector) = handle_fwcall;
    // Time for the tick pacing (only when a run paces).
    void (*clock_now)(timeval* tv) = host_clock_now;
    // Local time for the reset's system variables and the file system built around a game.
    bool (*clock_local)(std::tm* out) = host_clock_local;
    // The hardware profile's tone as a period and a duty; a host that plays the duty sets it.
    void (*tone)(const ToneShape& shape, const CycleClock& clock) = tone_as_sound;
    // Each data-space access through readmem and writemem, before it takes place: the 9-bit
    // address and the byte to be written, or -1 for a read (for watchpoints). The stack bytes
    // push and pop move directly are not seen. Null costs nothing: the loop then runs a
    // variant without the calls.
    void (*data)(int addr, int value) = nullptr;
    // When an interrupt is taken, its return address pushed: the vector it enters and the pc
    // it returns to (a debugger's backtrace). Null costs a test per interrupt taken.
    void (*interrupt)(int vector, int32_t return_pc) = nullptr;
    // After load_game has loaded a game file, before the reset: a host that keeps saves puts
    // the game's saved flash in place here.
    void (*loaded)(const char* path) = nullptr;
    // The host keeps the dots it is drawn (a window's surface, a frame buffer): refreshes draw
    // only the dots that changed, and present once at the tick boundary, only after a change.
    // Set it before the game loads (see host.h).
    bool lcd_retained = false;
    // The host shows shades (lcdshade.h): the core counts each dot's lit time. Set it before
    // the game loads, or call lcd_shade_restart after. Changes of display memory then leave
    // the inline path.
    bool lcd_shades = false;
    // The shades' response time constant in microseconds of emulated time; 0: none.
    int32_t lcd_response_us = LCD_RESPONSE_US;
};
extern Hooks hooks;

// Interpreter (exec.h): executes the instruction at pc, returns its cycle count (from optable).
int exec_insn();

// What can end a run_until call. EXIT and QUIT always do; the others only when in the mask.
// Several bits come back when they fall on the same pass.
namespace stop {
constexpr uint32_t TICKS = 0x01;   // the asked number of ticks is done
constexpr uint32_t BUDGET = 0x02;  // the asked number of instructions is done
constexpr uint32_t BREAK = 0x04;   // pc is at a breakpoint; its instruction has not run
constexpr uint32_t EXIT = 0x08;    // the game left through the firmware (no BIOS)
constexpr uint32_t QUIT = 0x10;    // vm.salir is set (the host's quit key)
}  // namespace stop

// Breakpoints are a caller's bitmap of the 64 KiB program space: bit a & 7 of byte a >> 3.
constexpr int BREAKMAP_BYTES = 0x10000 / 8;
inline void set_breakpoint(uint8_t* map, int addr) {
    map[(addr & 0xFFFF) >> 3] |= static_cast<uint8_t>(1u << (addr & 7));
}

struct RunRequest {
    uint32_t mask = 0;
    uint64_t ticks = 0;  // with stop::TICKS: stop after the pass that did this many ticks
    uint64_t insns = 0;  // with stop::BUDGET: stop after this many instructions (0: at once)
    // With stop::BREAK: stop before an instruction whose address is set, except the call's
    // first, so a run can go on from a breakpoint.
    const uint8_t* breakpoints = nullptr;
    // The tick deadline, moved on 10 ms a tick; each tick waits for it through waitforevents.
    // Null: the host paces itself, and a tick neither reads the clock nor waits.
    timeval* pace = nullptr;
};

// A run of n ticks; with pace, each waits for its deadline as the desktop does.
inline RunRequest ticks_request(uint64_t n, timeval* pace = nullptr) {
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = n;
    q.pace = pace;
    return q;
}

struct RunResult {
    uint32_t stopped;  // stop:: bits
    uint64_t ticks;    // ticks done by this call
    uint64_t insns;    // instructions done by this call
};

// Brings the cycle sum and the timers up to date with vm.cycles_owed (see machine.h).
void catch_up();

// Runs whole passes from the machine as it is until something in the request, the game's exit
// or vm.salir stops it. A game that has already exited runs nothing and returns EXIT.
// Passes stop between instructions, so a snapshot can be taken at every return. Without a
// trace hook vm.salir is seen after a tick (where the host sets it); with one, before each
// instruction. Budget and breakpoints cost only while asked for.
RunResult run_until(const RunRequest& request);
// True when the game has left through the firmware: no BIOS and EXT bit 0 clear between passes.
bool game_exited();

// run_cpu starts afresh (cycle sum and tick counter 0); run_loop continues with the
// bookkeeping already in vm (a resumed snapshot). Both pace to a deadline taken from the clock
// at the start and run until the game exits or vm.salir is set.
void run_cpu();
void run_loop();
