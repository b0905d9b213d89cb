// The firmware services a game calls when no BIOS is loaded: flash write, verify and read,
// the half-second clock tick, and exit.
#include "cpu.h"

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

void clock_tick() {
    uint8_t* r = vm.ram;
    r[CLK_PHASE] ^= 1;
    if (r[CLK_PHASE] & 1) return;
    if (!step(CLK_SEC, 60, 0)) return;
    if (!step(CLK_MIN, 60, 0)) return;
    if (!step(CLK_HOUR, 24, 0)) return;
    if (!step(CLK_DAY, month_days() + 1, 1)) return;
    if (!step(CLK_MONTH, 13, 1)) return;
    if (r[CLK_YEAR_LO] == 0xFF) {
        r[CLK_YEAR_LO] = 0;
        r[CLK_YEAR_HI] = static_cast<uint8_t>(r[CLK_YEAR_HI] + 1);
    } else {
        r[CLK_YEAR_LO]++;
    }
}

}  // namespace

int month_days() {
    const int m = vm.ram[CLK_MONTH];
    if (m != 2) {
        if (m < 8) return (m & 1) ? 31 : 30;
        return (m & 1) ? 30 : 31;
    }
    const int y = vm.ram[CLK_YEAR_HI] * 256 + vm.ram[CLK_YEAR_LO];
    if (y % 4) return 28;
    if (y % 4000 == 0) return 29;
    if (y % 1000 == 0) return 28;
    if (y % 400 == 0) return 29;
    if (y % 100 == 0) return 28;
    return 29;
}

int handle_fwcall(int vector) {
    switch (vector) {
        case 0x100: flash_write(); return 0x105;
        case 0x110: flash_verify(); return 0x115;
        case 0x120: flash_read(); return 0x125;
        case 0x130: clock_tick(); return 0x139;
        case 0x1F0: return 0;
        default: error_msg("Firmware entered at unknown vector %04x!", vector); return 0;
    }
}
