// Power-on state and the system variables (date and time in RAM bank 0).
#include <cstring>

#include "cpu.h"
#include "host.h"

// Puts the handheld into its power-on state, working on the shared vm throughout. resetcpu clears
// the memories, rebuilds the parity table, sets registers and timers, stores the local date and
// time in RAM as BCD (59 becomes 0x59) and as binary, then starts from the BIOS or from flash.
// machine_settle restarts the run's bookkeeping and redraws; restore_snapshot calls it too, after
// replacing vm.
int tobcd(int n) {
    return (n / 10) * 16 + n % 10;
}

namespace {

// A number's parity is the XOR of its halves' parities, and the loops read only entries already
// filled. For 7, p[3] ^ p[1] gives 1, as three bits are set.
void build_parity() {
    uint8_t* p = vm.parity;
    p[0] = 0;
    p[1] = 1;
    p[2] = 1;
    p[3] = 0;
    for (int i = 4; i < 16; i++) p[i] = p[i & 3] ^ p[i >> 2];
    for (int i = 16; i < 256; i++) p[i] = p[i & 15] ^ p[i >> 4];
}

void write_system_variables(const std::tm& tm) {
    uint8_t* r = vm.ram;  // bank 0 whatever PSW selects
    r[0x10] = static_cast<uint8_t>(tobcd(tm.tm_year / 100 + 19));
    r[0x11] = static_cast<uint8_t>(tobcd(tm.tm_year % 100));
    r[0x12] = static_cast<uint8_t>(tobcd(tm.tm_mon + 1));
    r[0x13] = static_cast<uint8_t>(tobcd(tm.tm_mday));
    r[0x14] = static_cast<uint8_t>(tobcd(tm.tm_hour));
    r[0x15] = static_cast<uint8_t>(tobcd(tm.tm_min));
    r[0x17] = static_cast<uint8_t>((tm.tm_year + 1900) >> 8);
    // The low byte of the full year: 1900 is 0x76C, whose low byte is 108. For 2024, tm_year is
    // 124 and 232 (0xE8) is stored, with 7 in 0x17.
    r[0x18] = static_cast<uint8_t>((tm.tm_year + 108) & 0xFF);
    r[0x19] = static_cast<uint8_t>(tm.tm_mon + 1);
    r[0x1A] = static_cast<uint8_t>(tm.tm_mday);
    r[0x1B] = static_cast<uint8_t>(tm.tm_hour);
    r[0x1C] = static_cast<uint8_t>(tm.tm_min);
    r[0x1D] = static_cast<uint8_t>(tm.tm_sec);
    r[0x31] = 0xFF;
}

}  // namespace

void machine_settle() {
    vm.cycles_owed = 0;
    vm.cycles_slack = 0;
    vm.check_pending = 1;
    vm.clocks = ClockCache{};
    vm.lcd = LcdDots{};
    vm.lcd_written = false;
    lcd_draw_all();  // the picture as the machine stands, nothing pending, the shades afresh
}

void resetcpu() {
    const std::tm tm = read_local_time();

    std::memset(vm.ram, 0, sizeof vm.ram);
    std::memset(vm.xram, 0, sizeof vm.xram);
    std::memset(vm.wram, 0, sizeof vm.wram);
    std::memset(vm.sfr, 0, sizeof vm.sfr);
    build_parity();

    sfrset(reg::SP, 0x7F);
    sfrset(reg::P3, 0xFF);
    sfrset(reg::PSW, 0x02);

    vm.t0l = vm.t0h = vm.t1l = vm.t1h = vm.t0base = 0;
    vm.t0scale = 256;

    // Must follow the clearing of vm.ram, which would wipe these bytes.
    write_system_variables(tm);

    sfrset(reg::IE, 0x80);
    writemem(reg::OCR, 0x81);

    vm.lcd_updated = vm.lcdon = vm.imask = vm.intreq = 0;
    machine_settle();

    if (vm.hasbios) {
        sfrset(reg::EXT, 0x00);
        vm.rom = vm.bios;
        vm.pc = 0x01F0;
    } else {
        // What the BIOS would have done: icon 1 lit, display on.
        sfrset(reg::EXT, 0x01);
        vm.rom = vm.flash;
        vm.pc = 0x0000;
        // The write to 0x182 needs bank 2 selected; bank 0 is put back afterwards.
        writemem(reg::XBNK, 0x02);
        writemem(0x182, 0x10);
        writemem(reg::XBNK, 0x00);
        writemem(reg::VCCR, 0x80);
        if (hardware_profile()) firmware_game_start();
    }
    vm.sleeping = 0;
    vm.sleep_keys = 0;
    hooks.host.sound(-1);
    if (hardware_profile()) {
        hw_clock_start();
        hw_sound();
    }
}
