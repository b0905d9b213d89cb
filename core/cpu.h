// The emulated handheld: its state, the data-space accessors, the interpreter, the loop,
// reset, the LCD walk, image loading, the flash file system and the firmware services.
// Nothing here includes SDL or allocates; the host is reached only through host.h.
#pragma once

#include <sys/time.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "lcdshade.h"
#include "optable.h"
#include "regs.h"

constexpr int FLASH_SIZE = 0x20000;
constexpr int BIOS_SIZE = 0x10000;

// Which machine the core emulates. Default: the documented machine, exactly. Hardware: the
// handheld as it behaves (clock from OCR, HALT, base timer, tone duty, SUB overflow, firmware
// rules). The player chooses before the game loads; a reset keeps the choice.
enum class Profile : int32_t { Default = 0, Hardware = 1 };

// The RC oscillator's rate in the hardware profile when the player names none (vm.rc_hz 0).
constexpr int32_t RC_HZ_DEFAULT = 800000;
// The RC rates a player may set (vmu --rc-hz): a tick then stays below 2^16 cycles.
constexpr int32_t RC_HZ_MIN = 10000;
constexpr int32_t RC_HZ_MAX = 20000000;
// Stray RETIs take the interrupt nesting below 0 and keep interrupts locked out; it stops
// here, so no run can overflow it and every state a run leaves loads again.
constexpr int32_t IMASK_FLOOR = -0x40000000;

// The whole machine. One global instance, `vm`; copying it is a snapshot (rom always points
// into the global instance, so restore by assigning back to `vm`).
struct Machine {
    uint8_t ram[512];   // two banks of 256; the stack and system variables use bank 0
    uint8_t sfr[256];   // entry i is data address 0x100 + i
    uint8_t xram[384];  // LCD memory, three banks of 128
    uint8_t wram[512];  // work RAM behind VTRBF
    uint8_t flash[FLASH_SIZE];
    uint8_t bios[BIOS_SIZE];
    uint8_t parity[256];

    uint8_t* rom;  // program memory in use: flash or bios
    int32_t pc;
    int32_t intreq;
    int32_t imask;
    int32_t t0l, t0h, t1l, t1h;
    int32_t t0base, t0scale;
    int32_t spd;
    int32_t lcdon;
    int32_t lcd_updated;
    int32_t hasbios;
    int32_t gamesize;
    int32_t salir;

    // Loop bookkeeping; kept here (not as locals) so a snapshot can resume mid-game.
    int32_t cyclesum;
    int32_t tickcount;

    Profile profile;
    int32_t rc_hz;  // the RC oscillator in Hz; 0 for RC_HZ_DEFAULT
    // The firmware's sleep service (hardware profile): 1 from the call until a key wakes it,
    // and the buttons (P3) as it last saw them.
    int32_t sleeping;
    int32_t sleep_keys;
    // Hardware profile clocks: the fraction of a cycle the next tick carries (1/1200 cycle), and
    // the base timer's quartz count (0-16383) with its part of a quartz period (a period is
    // the oscillator's Hz in these units).
    int32_t tick_rest;
    int32_t bt_count;
    int32_t bt_frac;

    // The LCD's shades for a host that asks (lcdshade.h); not in a saved state: a restore starts
    // them afresh.
    LcdShade shades;
};

extern Machine vm;

inline bool hardware_profile() {
    return vm.profile == Profile::Hardware;
}

inline int sfrget(int addr) {
    return vm.sfr[addr - 0x100];
}
inline void sfrset(int addr, int v) {
    vm.sfr[addr - 0x100] = static_cast<uint8_t>(v);
}

// Data space. Addresses are 9 bits; anything above is masked. RAM, XRAM, ACC and the plain
// registers are handled inline (readmem, writemem, after the hooks); registers that act on
// access go out of line.
int read_sfr(int addr);
void write_sfr(int addr, int value);

// The registers whose reads or writes do more than load or store their byte: entry
// addr - 0x100 is 1 for register addr (a byte each, so a test is one load).
constexpr std::array<uint8_t, 128> sfr_mask(std::initializer_list<int> regs) {
    std::array<uint8_t, 128> m{};
    for (int r : regs) m[r - 0x100] = 1;
    return m;
}
constexpr std::array<uint8_t, 128> SFR_READ_ACTS =
    sfr_mask({reg::T0L, reg::T0H, reg::T1LR, reg::T1HR, reg::P7, reg::VRMAD2, reg::VTRBF});
// P3INT stores its byte, but may let the port's interrupt in (check_pending).
constexpr std::array<uint8_t, 128> SFR_WRITE_ACTS =
    sfr_mask({reg::EXT, reg::OCR, reg::T0CON, reg::T0PRR, reg::T0LR, reg::T0HR, reg::T1CNT,
              reg::T1LR, reg::T1HR, reg::T1LC, reg::T1HC, reg::P3INT, reg::P1DDR, reg::P1FCR,
              reg::STAD, reg::VCCR, reg::VTRBF, reg::BTCR});
// addr is a register below the LCD memory (0x100-0x17F).
constexpr bool sfr_acts(const std::array<uint8_t, 128>& m, int addr) {
    return m[addr - 0x100];
}

// Bank 1 when PSW bit 1 is set.
inline int ram_index(int addr) {
    static_assert(psw::RAMBK0 << 7 == 0x100, "the bank bit lands on bit 8");
    return (addr & 0xFF) | ((vm.sfr[reg::PSW - 0x100] & psw::RAMBK0) << 7);
}

// What readmem would return, without its side effects (the work-RAM port does not step).
int peekmem(int addr);

// Button n (P3 bit: 0 up, 1 down, 2 left, 3 right, 4 A, 5 B, 6 mode, 7 sleep) goes down or up.
void keypress(int n);
void keyrelease(int n);

// Diagnostic line on standard output (a newline is added).
void error_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Interpreter (exec.h): executes the instruction at pc, returns its cycle count (from optable).
int exec_insn();

// Execution loop. One pass runs one instruction, then the cycle sum and, every spd cycles, a
// tick (LCD redraw if changed, pacing, key poll, base timer), the timers, the firmware hook and
// at most one interrupt.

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

struct RunResult {
    uint32_t stopped;  // stop:: bits
    uint64_t ticks;    // ticks done by this call
    uint64_t insns;    // instructions done by this call
};

// Between two passes that settle, the plain default passes owe the cycle sum and the timers
// cycles_owed cycles. Whatever reads or steers them mid-run calls catch_up() first; a run
// call returns settled.
// cycles_slack is the cycles from the last settling to the next thing that can happen there.
extern int32_t cycles_owed;
extern int32_t cycles_slack;
void catch_up();

// The plain default passes look at EXT (the firmware), P3INT and the interrupts only after a
// pass on which this was set: by whatever may change what they see (register writes that act,
// RETI, catching up, the tick, a data hook, the firmware).
extern int32_t check_pending;

// Instructions run by every run_until, run_loop and run_cpu call so far (none while halted).
extern uint64_t insns_run;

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

// Pure time arithmetic of one tick: moves the deadline on 10 ms and returns the time left
// from now to it, never negative.
void advance_deadline(timeval* deadline);
timeval remaining_time(const timeval& deadline, const timeval& now);

// Reset and system variables.
void resetcpu();
int tobcd(int n);

// LCD walk: draws the picture and icons through vmputpixel, then redrawlcd. With
// hooks.lcd_retained only the dots that differ from what it last drew, and redrawlcd only when
// one did (see host.h).
void lcdrefresh();
extern const uint8_t icon[28];
// Refreshes so far as the default drawing makes them (one per lcdrefresh and per display
// switch, each a redrawlcd there); retained drawing counts the same. It wraps.
extern uint32_t lcd_refreshes;
// Retained drawing: a display switch (VCCR) takes its picture at once and leaves it to the tick
// boundary, or the end of the run call, to be drawn (lcd_show_pending).
extern bool lcd_pending;
void lcd_switched();
void lcd_show_pending();
// Set by every write of display memory or STAD: the last walk may be out of date.
extern bool lcd_written;
// The host's dots are unknown (a reset, a restore, or a host that lost its picture): the next
// refresh draws every dot, and a switch still waiting to be shown is dropped. The shades start
// afresh (lcd_shade_restart).
void lcd_draw_all();
// The picture the host was last drawn, by either drawing: bit 47 - x of row y is dot (x, y).
// A host that keeps no dots of its own reads them here (host/lcdframe.h).
const uint64_t* lcd_drawn_rows();

// Game images and start. loadflash takes a game file by its form: ".dci" (any case) by its
// name, the others by length (a bare game below 123392 bytes, a whole flash image from there).
int do_vmsgame(const char* game, const char* biosfile);
int loadflash(const char* path);
int initflash(int fd);
void check_gamesize();
int loadbios(const char* path);
int initbios(int fd);
void fakeflash(const char* path, int size);

// What the last loadflash took its file for, or why it refused it (its message without the
// path, e.g. "no game on this card", is load_fault_text).
enum class ImageKind : int32_t { None, Bare, Dump, Dci };
enum class LoadFault : int32_t {
    None,
    Unreadable,   // cannot be opened or read, or too short
    NoGame,       // a flash image whose directory holds no game
    RootDamaged,  // a flash image whose root block or directory cannot be walked
    GameDamaged,  // its game entry does not start at block 0
    DciDamaged,   // a .dci file shorter than its entry says, or no game entry at all
    DciData,      // a .dci file of saved data
    SaveData,     // a .vms of saved data: its .vmi or its header says so
};
extern ImageKind image_kind;
extern LoadFault load_fault;
const char* load_fault_text(LoadFault f);

// The game a flash image's directory names: the first game entry of 2 to 200 blocks (entry
// is its flash offset, -1 for none); root_ok false when the root block cannot be walked.
struct GameSearch {
    bool root_ok = false;
    int entry = -1;
    int blocks = 0;
};
GameSearch find_game(const uint8_t* flash);

// Hardware profile clocks (core/hardware.cpp).
struct CycleClock {
    int32_t osc_hz;  // the oscillator OCR selects
    int32_t div;     // 6 or 12: cycles per second are osc_hz / div
};
CycleClock cycle_clock(int ocr);
// The cycles of the tick starting now; the fraction goes on in vm.tick_rest.
int32_t hw_tick_cycles();
// At reset: the tick and the base timer start afresh at the clock OCR selects.
void hw_clock_start();
// OCR changes from old to new: the rest of this tick and of the quartz period keep their time.
void hw_clock_changed(int old_ocr, int new_ocr);
// The base timer moves on by the quartz time of `cycles`, setting its flags and requests.
void hw_base_timer(int cycles);
// Cycles from now to the pass on which the base timer next sets a flag (its interrupt 1's
// period passes, and interrupt 0's with it); INT32_MAX while it is stopped.
int32_t hw_cycles_to_base_flag();
// Cycles a halted machine can skip in one step: to the tick's end, a timer overflow or an
// enabled base-timer event, whichever comes first; at least 1.
int32_t hw_idle_cycles();
// Timer 1's tone: a wave of `period` cycles, high for the first `high`; period 0 is silence.
struct ToneShape {
    int32_t period;
    int32_t high;
};
ToneShape hw_tone();
// Hands the tone to the host through hooks.tone.
void hw_sound();
// The default tone hook: the nearest frequency through sound(), at an even duty.
void tone_as_sound(const ToneShape& shape, const CycleClock& clock);

// Firmware services, used when no BIOS is loaded: the resume address, or 0 to stop the game.
int handle_fwcall(int vector);
int month_days();
// The calendar's leap flag (RAM bank 0 $1F) from its year, by the Gregorian rule.
void set_leap_flag();
// Hardware profile without a BIOS: the state the handheld's firmware leaves for a game.
void firmware_game_start();
// Flash writes the write service has carried out since the program started; a host that keeps
// saves watches it change (it wraps, so compare for inequality).
extern uint32_t flash_writes;
// The sleep service, asleep: after each key poll (a new press wakes it, screen on again), and
// after each pass (base-timer requests go to the firmware's own handler, which keeps the clock).
void firmware_sleep_keys();
void firmware_sleep_requests();

// The host clock as the core reads it by default: monotonic time, and local time (false when
// the host has none).
void host_clock_now(timeval* tv);
bool host_clock_local(std::tm* out);

// Everything a host, a test or a tool may put in the core's way, in one place. Change them
// between run_until calls: whether trace and data are set is read when a call starts.
struct Hooks {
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
    // After do_vmsgame has loaded a game file, before the reset: a host that keeps saves puts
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

// With a data hook every access goes out of line through these.
int read_reported(int addr);
void write_reported(int addr, int value);

// An access of a masked address without the hook.
__attribute__((always_inline)) inline int read_data(int addr) {
    if (addr < 0x100) return vm.ram[ram_index(addr)];
    if (addr >= 0x180) {
        const int bank = sfrget(reg::XBNK);
        if (bank >= 3) return 0xFF;
        return vm.xram[128 * bank + (addr - 0x180)];
    }
    if (sfr_acts(SFR_READ_ACTS, addr)) return read_sfr(addr);
    return sfrget(addr);
}

__attribute__((always_inline)) inline void write_data(int addr, int v) {
    if (addr < 0x100) {
        vm.ram[ram_index(addr)] = static_cast<uint8_t>(v);
    } else if (addr >= 0x180) {
        const int bank = sfrget(reg::XBNK);
        if (bank >= 3 || (bank == 2 && addr >= 0x186)) return;
        const int i = 128 * bank + (addr - 0x180);
        vm.xram[i] = static_cast<uint8_t>(v);
        lcd_written = true;
        if (vm.lcdon) vm.lcd_updated = 1;
        if (__builtin_expect(hooks.lcd_shades, 0)) lcd_shade_byte(i);
    } else if (addr == reg::ACC) {
        sfrset(reg::PSW, (sfrget(reg::PSW) & 0xFE) | vm.parity[v]);
        sfrset(reg::ACC, v);
    } else if (sfr_acts(SFR_WRITE_ACTS, addr)) {
        write_sfr(addr, v);
    } else {
        sfrset(addr, v);
    }
}

__attribute__((always_inline)) inline int readmem(int addr) {
    addr &= 0x1FF;
    if (__builtin_expect(hooks.data != nullptr, 0)) return read_reported(addr);
    return read_data(addr);
}

__attribute__((always_inline)) inline void writemem(int addr, int value) {
    const int v = value & 0xFF;
    addr &= 0x1FF;
    if (__builtin_expect(hooks.data != nullptr, 0)) return write_reported(addr, v);
    write_data(addr, v);
}

// Read-modify-write instructions read T1LR and T1HR as 0xFF.
inline int readlatch(int addr) {
    addr &= 0x1FF;
    if (addr == reg::T1LR || addr == reg::T1HR) return 0xFF;
    return readmem(addr);
}

inline void push(int value) {
    writemem(reg::SP, sfrget(reg::SP) + 1);
    vm.ram[sfrget(reg::SP)] = static_cast<uint8_t>(value);
}

inline int pop() {
    const int v = vm.ram[sfrget(reg::SP)];
    writemem(reg::SP, sfrget(reg::SP) - 1);
    return v;
}

// Broken-down time read through hooks.clock_local, falling back to 2000-01-01 00:00:00 (a
// Saturday) when the host cannot supply one.
std::tm read_local_time();

// Register names as games and the tools write them (lower case), ending with {nullptr, 0}.
struct RegName {
    const char* name;
    int addr;
};
extern const RegName regnames[];
