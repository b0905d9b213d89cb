// The whole machine: its constants and every piece of state the core keeps, in one struct and
// its one global instance `vm`. What the core does with it is in the other headers.
#pragma once

#include <cstdint>

#include "lcdshade.h"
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

// The hardware profile's cycle rate: the oscillator OCR selects and its divider.
struct CycleClock {
    int32_t osc_hz;  // the oscillator OCR selects
    int32_t div;     // 6 or 12: cycles per second are osc_hz / div
};

// What the hardware profile's passes need of the OCR and RC rate in use, worked out again only
// when either changes (core/hardware.cpp): the base timer asks on every pass. All zero is
// nothing worked out yet.
struct ClockCache {
    int32_t ocr_key;  // the OCR it was worked out for, plus 1
    int32_t rc_hz;
    CycleClock clock;
    int32_t bt_units;    // a cycle in the base timer's units (a quartz period is osc_hz)
    int32_t tick_whole;  // a tick's whole cycles
    int32_t tick_part;   // and the rest, in 1/1200 cycle
};

// The LCD as the core last walked it and last drew it to the host (core/lcd.cpp). A picture
// is a row a word: bit 47 - x of row y is dot (x, y).
struct LcdDots {
    uint64_t lit[LCD_H];    // what the display shows while on, as of the last walk
    uint64_t drawn[LCD_H];  // what the host was last drawn, by either drawing
    bool lit_valid;         // lit is the display memory as it was when lcd_written cleared
    bool drawn_valid;
    bool unpresented;  // dots drawn since the last redrawlcd
};

// What the core counts and learns over the program's life, not the handheld's state: a reset
// and a snapshot's restore leave it as it is.
struct Session {
    // Instructions run by every run_until, run_loop and run_cpu call so far (none while halted).
    uint64_t insns_run;
    // Refreshes so far as the default drawing makes them (one per lcdrefresh and per display
    // switch, each a redrawlcd there); retained drawing counts the same. It wraps.
    uint32_t lcd_refreshes;
    // Flash writes the write service has carried out; a host that keeps saves watches it change
    // (it wraps, so compare for inequality).
    uint32_t flash_writes;
    // What the last loadflash took its file for, or why it refused it.
    ImageKind image_kind;
    LoadFault load_fault;
};

// The whole machine. One global instance, `vm`; copying it is a snapshot (rom always points
// into the global instance, so restore by assigning back to `vm`).
struct Machine {
    // --- The handheld: what a snapshot file holds (core/snapshot.cpp lists it once) ---
    uint8_t ram[512];   // two banks of 256; the stack and system variables use bank 0
    uint8_t sfr[256];   // entry i is data address 0x100 + i
    uint8_t xram[384];  // LCD memory, three banks of 128
    // Before the large arrays: a short offset from the same base as RAM and the registers.
    uint8_t parity[256];
    uint8_t wram[512];  // work RAM behind VTRBF
    uint8_t flash[FLASH_SIZE];
    uint8_t bios[BIOS_SIZE];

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

    // --- Worked out from the above, or settled between two run calls: a reset and a restore
    // --- start them afresh (machine_settle) ---
    // Between two passes that settle, the plain default passes owe the cycle sum and the timers
    // cycles_owed cycles. Whatever reads or steers them mid-run calls catch_up() first; a run
    // call returns settled. cycles_slack is the cycles from the last settling to the next thing
    // that can happen there.
    int32_t cycles_owed;
    int32_t cycles_slack;
    // The plain default passes look at EXT (the firmware), P3INT and the interrupts only after a
    // pass on which this was set: by whatever may change what they see (register writes that
    // act, RETI, catching up, the tick, a data hook, the firmware).
    int32_t check_pending;
    ClockCache clocks;
    LcdDots lcd;
    // Retained drawing: a display switch (VCCR) takes its picture at once and leaves it to the
    // tick boundary, or the end of the run call, to be drawn (lcd_show_pending).
    bool lcd_pending;
    // Set by every write of display memory or STAD: the last walk may be out of date.
    bool lcd_written;
    // The LCD's shades for a host that asks (lcdshade.h).
    LcdShade shades;

    // --- Since the program started: a reset and a restore keep them ---
    Session session;
};

extern Machine vm;

// The worked-out and settled part of vm as a reset or a restore leaves it: nothing owed, the
// clocks to work out, every dot to draw.
void machine_settle();

inline bool hardware_profile() {
    return vm.profile == Profile::Hardware;
}

inline int sfrget(int addr) {
    return vm.sfr[addr - 0x100];
}
inline void sfrset(int addr, int v) {
    vm.sfr[addr - 0x100] = static_cast<uint8_t>(v);
}

// Diagnostic line on standard output (a newline is added).
void error_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
