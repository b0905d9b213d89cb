// The firmware services a game calls when no BIOS is loaded: flash write, verify and read,
// the half-second clock tick, and exit; in the hardware profile also the second write entry
// and sleep, with the handheld's own write bounds and calendar.
#include "cpu.h"
#include "flashlayout.h"

namespace {

// The flash services' mailbox lies in RAM bank 1, the clock in bank 0, whatever PSW selects.
constexpr int MAILBOX = 256;
constexpr int MB_ADDR = 0x7D;  // 0x7D bit 16, 0x7E bits 15-8, 0x7F bits 7-0
constexpr int MB_BUFFER = 0x80;
constexpr int TRANSFER = 128;

constexpr int CLK_YEAR_HI = 0x17;
constexpr int CLK_YEAR_LO = 0x18;
constexpr int CLK_MONTH = 0x19;
constexpr int CLK_DAY = 0x1A;
constexpr int CLK_HOUR = 0x1B;
constexpr int CLK_MIN = 0x1C;
constexpr int CLK_SEC = 0x1D;
constexpr int CLK_PHASE = 0x1E;
constexpr int CLK_LEAP = 0x1F;     // hardware profile: February has 29 days while set
constexpr int GAME_BLOCKS = 0x6D;  // hardware profile: the game's size in blocks, less one

// The handheld's write service: games of 2 to 128 blocks, rows of 128 bytes.
constexpr int WRITE_MIN_BLOCKS = 2;
constexpr int WRITE_MAX_BLOCKS = 128;

uint8_t* buffer() {
    return vm.ram + MAILBOX + MB_BUFFER;
}

int mailbox_address() {
    const uint8_t* m = vm.ram + MAILBOX + MB_ADDR;
    return ((m[0] << 16) | (m[1] << 8) | m[2]) & 0x1FFFF;
}

// Byte i of a transfer from a stays in a's 256-byte page.
int page_offset(int a, int i) {
    return (a & 0x1FF00) | ((a + i) & 0xFF);
}

void flash_write() {
    const int a = mailbox_address();
    if (a >= vm.gamesize) {
        writemem(reg::ACC, 0xFF);
        return;
    }
    writemem(reg::ACC, 0);
    for (int i = 0; i < TRANSFER; i++) vm.flash[page_offset(a, i)] = buffer()[i];
    vm.session.flash_writes++;
}

// Bank 0 only, below the size the game start left in $6D; the row is the 128 bytes holding
// the address, and the mailbox is left pointing at its start.
void flash_write_hardware() {
    uint8_t* m = vm.ram + MAILBOX + MB_ADDR;
    const int blocks = vm.ram[GAME_BLOCKS] + 1;
    const int a = (m[1] << 8) | m[2];
    if (m[0] != 0 || blocks < WRITE_MIN_BLOCKS || blocks > WRITE_MAX_BLOCKS ||
        a >= blocks * flashfs::BLOCK_SIZE) {
        writemem(reg::ACC, 0xFF);
        return;
    }
    m[2] &= ~(TRANSFER - 1);
    writemem(reg::ACC, 0);
    const int row = a & ~(TRANSFER - 1);
    for (int i = 0; i < TRANSFER; i++) vm.flash[row + i] = buffer()[i];
    vm.session.flash_writes++;
}

void flash_verify() {
    const int a = mailbox_address();
    int r = 0;
    for (int i = 0; i < TRANSFER && r == 0; i++) r = vm.flash[page_offset(a, i)] ^ buffer()[i];
    writemem(reg::ACC, r);
}

void flash_read() {
    const int a = mailbox_address();
    for (int i = 0; i < TRANSFER; i++) buffer()[i] = vm.flash[page_offset(a, i)];
}

// Adds one to a clock byte; true when it reached limit and went back to start (a carry).
bool step(int addr, int limit, int start) {
    uint8_t& v = vm.ram[addr];
    v = static_cast<uint8_t>(v + 1);
    if (v < limit) return false;
    v = static_cast<uint8_t>(start);
    return true;
}

// The handheld's carries test for equality: a byte already past its limit counts on.
bool step_equal(int addr, int limit, int start) {
    uint8_t& v = vm.ram[addr];
    v = static_cast<uint8_t>(v + 1);
    if (v != limit) return false;
    v = static_cast<uint8_t>(start);
    return true;
}

int year() {
    return vm.ram[CLK_YEAR_HI] * 256 + vm.ram[CLK_YEAR_LO];
}

void next_year() {
    uint8_t* r = vm.ram;
    if (r[CLK_YEAR_LO] == 0xFF) {
        r[CLK_YEAR_LO] = 0;
        r[CLK_YEAR_HI] = static_cast<uint8_t>(r[CLK_YEAR_HI] + 1);
    } else {
        r[CLK_YEAR_LO]++;
    }
}

// One second on, carrying up to the year as carry says; true when the year moved on.
bool next_second(bool (*carry)(int addr, int limit, int start)) {
    if (!carry(CLK_SEC, 60, 0)) return false;
    if (!carry(CLK_MIN, 60, 0)) return false;
    if (!carry(CLK_HOUR, 24, 0)) return false;
    if (!carry(CLK_DAY, month_days() + 1, 1)) return false;
    if (!carry(CLK_MONTH, 13, 1)) return false;
    next_year();
    return true;
}

void clock_tick() {
    uint8_t* r = vm.ram;
    r[CLK_PHASE] ^= 1;
    if (r[CLK_PHASE] & 1) return;
    next_second(step);
}

// The first call of a second only marks the half; the leap flag changes with the year alone.
void clock_tick_hardware() {
    uint8_t* r = vm.ram;
    if (r[CLK_PHASE] == 0) {
        r[CLK_PHASE] = 1;
        return;
    }
    r[CLK_PHASE] = 0;
    if (next_second(step_equal)) set_leap_flag();
}

// Screen off and halted; the loop wakes it at the next key press and turns the screen on again.
void sleep_service() {
    writemem(reg::VCCR, sfrget(reg::VCCR) & ~VCCR_ON);
    vm.sleeping = 1;
    vm.sleep_keys = sfrget(reg::P3);
}

// The services that differ in the hardware profile; 0 for the others.
int hardware_fwcall(int vector) {
    switch (vector) {
        case 0x100: flash_write_hardware(); return 0x105;
        case 0x108: flash_write_hardware(); return 0x10B;
        case 0x130: clock_tick_hardware(); return 0x139;
        case 0x140: sleep_service(); return 0x145;
        default: return 0;
    }
}

}  // namespace

void set_leap_flag() {
    const int y = year();
    vm.ram[CLK_LEAP] = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

void firmware_sleep_keys() {
    const int keys = sfrget(reg::P3);  // a pressed button reads 0
    if (vm.sleep_keys & ~keys) {
        vm.sleeping = 0;
        writemem(reg::VCCR, sfrget(reg::VCCR) | VCCR_ON);
    } else {
        vm.sleep_keys = keys;
    }
}

// The firmware's own base-timer handler while it sleeps: flags cleared, the clock kept.
void firmware_sleep_requests() {
    if (!(vm.intreq & irq::BASE)) return;
    vm.intreq &= ~irq::BASE;
    const int bt = sfrget(reg::BTCR);
    sfrset(reg::BTCR, bt & ~(btcr::INT0_FLAG | btcr::INT1_FLAG));
    if (bt & btcr::INT0_FLAG) clock_tick_hardware();
}

// Hardware profile, no BIOS: what the handheld's firmware leaves when it starts a game, on top
// of the reset. OCR 0xA3 is the quartz divided by 6 with the other oscillators stopped; the base
// timer runs with interrupt 0 enabled; timer 1 is silent with its output routed to P1 bit 7.
void firmware_game_start() {
    writemem(reg::OCR, 0xA3);
    sfrset(reg::BTCR, 0x71);
    sfrset(reg::IE, 0x83);
    sfrset(reg::T1LC, 0xFF);
    writemem(reg::T1LR, 0xFF);
    sfrset(reg::P1DDR, 0x80);
    sfrset(reg::P1FCR, 0xBF);
    const int blocks = (vm.gamesize + flashfs::BLOCK_SIZE - 1) / flashfs::BLOCK_SIZE;
    vm.ram[GAME_BLOCKS] = static_cast<uint8_t>(blocks > 0 ? blocks - 1 : 0);
    set_leap_flag();
}

int month_days() {
    const int m = vm.ram[CLK_MONTH];
    if (hardware_profile()) {
        if (m == 2) return vm.ram[CLK_LEAP] ? 29 : 28;
        return m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31;
    }
    if (m != 2) {
        if (m < 8) return (m & 1) ? 31 : 30;
        return (m & 1) ? 30 : 31;
    }
    const int y = year();
    if (y % 4) return 28;
    if (y % 4000 == 0) return 29;
    if (y % 1000 == 0) return 28;
    if (y % 400 == 0) return 29;
    if (y % 100 == 0) return 28;
    return 29;
}

int handle_fwcall(int vector) {
    if (hardware_profile()) {
        if (const int resume = hardware_fwcall(vector)) return resume;
    }
    switch (vector) {
        case 0x100: flash_write(); return 0x105;
        case 0x110: flash_verify(); return 0x115;
        case 0x120: flash_read(); return 0x125;
        case 0x130: clock_tick(); return 0x139;
        case 0x1F0: return 0;
        default: error_msg("Firmware entered at unknown vector %04x!", vector); return 0;
    }
}
