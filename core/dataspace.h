// The 9-bit data space: RAM and XRAM banking, the registers, and the stack. RAM, XRAM, ACC and
// the plain registers are handled inline (readmem, writemem, after the hooks); registers that
// act on access go out of line (core/memory.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "forceinline.h"
#include "machine.h"
#include "run.h"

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
              reg::STAD, reg::VCCR, reg::VTRBF, reg::BTCR, reg::PSW});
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

// With a data hook every access goes out of line through these.
int read_reported(int addr);
void write_reported(int addr, int value);

// An access of a masked address without the hook.
VMU_ALWAYS_INLINE int read_data(int addr) {
    if (addr < 0x100) return vm.ram[ram_index(addr)];
    if (addr >= 0x180) {
        const int bank = sfrget(reg::XBNK);
        if (bank >= 3) return 0xFF;
        return vm.xram[128 * bank + (addr - 0x180)];
    }
    if (sfr_acts(SFR_READ_ACTS, addr)) return read_sfr(addr);
    return sfrget(addr);
}

VMU_ALWAYS_INLINE void write_data(int addr, int v) {
    if (addr < 0x100) {
        vm.ram[ram_index(addr)] = static_cast<uint8_t>(v);
    } else if (addr >= 0x180) {
        const int bank = sfrget(reg::XBNK);
        if (bank >= 3 || (bank == 2 && addr >= 0x186)) return;
        const int i = 128 * bank + (addr - 0x180);
        vm.xram[i] = static_cast<uint8_t>(v);
        vm.lcd_written = true;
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

VMU_ALWAYS_INLINE int readmem(int addr) {
    addr &= 0x1FF;
    if (__builtin_expect(hooks.data != nullptr, 0)) return read_reported(addr);
    return read_data(addr);
}

VMU_ALWAYS_INLINE void writemem(int addr, int value) {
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

// Button n (P3 bit: 0 up, 1 down, 2 left, 3 right, 4 A, 5 B, 6 mode, 7 sleep) goes down or up.
void keypress(int n);
void keyrelease(int n);
