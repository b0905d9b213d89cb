// The 9-bit data space: RAM and XRAM banking and the registers that act on access.
#include <cstdarg>
#include <cstdio>

#include "cpu.h"
#include "host.h"

Machine vm;

namespace {

int ram_index(int addr) { return (vm.sfr[reg::PSW - 0x100] & psw::RAMBK0) ? 256 + addr : addr; }

void tone_update() {
    if (hardware_profile()) {
        hw_sound();
        return;
    }
    if (sfrget(reg::T1CNT) & 0x40)
        sound(32768 / (1536 - 6 * sfrget(reg::T1LR)));
    else
        sound(-1);
}

// Clearing or setting EXT bit 0 takes the JMPF that follows at once.
void ext_switch(int value) {
    if (vm.pc < 0xFFFE && vm.rom[vm.pc] == 0x21) {
        vm.pc = vm.rom[vm.pc + 1] * 256 + vm.rom[vm.pc + 2];
    } else {
        error_msg("EXT 0 changed without following JMPF.  pc = %04x", vm.pc & 0xFFFF);
    }
    if (vm.hasbios) vm.rom = (value & 1) ? vm.flash : vm.bios;
}

int wram_address() { return ((sfrget(reg::VRMAD2) << 8) | sfrget(reg::VRMAD1)) & 0x1FF; }

void wram_step() {
    if (!(sfrget(reg::VSEL) & 0x10)) return;
    int lo = (sfrget(reg::VRMAD1) + 1) & 0xFF;
    sfrset(reg::VRMAD1, lo);
    if (lo == 0) sfrset(reg::VRMAD2, sfrget(reg::VRMAD2) ^ 0x01);
}

void set_spd(int ocr) {
    switch (ocr & 0xA0) {
        case 0x00: vm.spd = 3000; break;
        case 0x20: vm.spd = 164; break;
        case 0x80: vm.spd = 6000; break;
        default: vm.spd = 328; break;
    }
}

// A read of the data space; Step false leaves the work-RAM port where it is.
template <bool Step>
inline int read_at(int addr) {
    if (addr < 0x100) return vm.ram[ram_index(addr)];
    if (addr >= 0x180) {
        int bank = sfrget(reg::XBNK);
        if (bank >= 3) return 0xFF;
        return vm.xram[128 * bank + (addr - 0x180)];
    }
    switch (addr) {
        case reg::T0L: return vm.t0l;
        case reg::T0H: return vm.t0h;
        case reg::T1LR: return vm.t1l;
        case reg::T1HR: return vm.t1h;
        case reg::P7: return 0x02;
        case reg::VRMAD2: return sfrget(reg::VRMAD2) | 0xFE;
        case reg::VTRBF: {
            int v = vm.wram[wram_address()];
            if (Step) wram_step();
            return v;
        }
        default: return sfrget(addr);
    }
}

void write_at(int addr, int v);

// With a data hook the accessors go here; kept out of line so that without one they make no
// call and need no stack frame.
__attribute__((noinline, cold)) int read_reported(int addr) {
    hooks.data(addr, -1);
    return read_at<true>(addr);
}

__attribute__((noinline, cold)) void write_reported(int addr, int v) {
    hooks.data(addr, v);
    write_at(addr, v);
}

}  // namespace

int peekmem(int addr) {
    return read_at<false>(addr & 0x1FF);
}

int readmem(int addr) {
    addr &= 0x1FF;
    if (__builtin_expect(hooks.data != nullptr, 0)) return read_reported(addr);
    return read_at<true>(addr);
}

void writemem(int addr, int value) {
    const int v = value & 0xFF;
    addr &= 0x1FF;
    if (__builtin_expect(hooks.data != nullptr, 0)) return write_reported(addr, v);
    write_at(addr, v);
}

namespace {

inline void write_at(int addr, int v) {
    if (addr < 0x100) {
        vm.ram[ram_index(addr)] = static_cast<uint8_t>(v);
        return;
    }
    if (addr >= 0x180) {
        int bank = sfrget(reg::XBNK);
        if (bank >= 3 || (bank == 2 && addr >= 0x186)) return;
        vm.xram[128 * bank + (addr - 0x180)] = static_cast<uint8_t>(v);
        if (vm.lcdon) vm.lcd_updated = 1;
        return;
    }
    switch (addr) {
        case reg::ACC:
            sfrset(reg::PSW, (sfrget(reg::PSW) & 0xFE) | vm.parity[v]);
            break;
        case reg::EXT:
            if ((v ^ sfrget(reg::EXT)) & 1) ext_switch(v);
            break;
        case reg::OCR:
            if (hardware_profile()) {
                hw_clock_changed(sfrget(reg::OCR), v);
                sfrset(addr, v);
                tone_update();  // the same counts at another rate
                return;
            }
            set_spd(v);
            break;
        case reg::T0CON:
            if (!(v & 0x40)) vm.t0l = sfrget(reg::T0LR);
            if (!(v & 0x80)) vm.t0h = sfrget(reg::T0HR);
            break;
        case reg::T0PRR:
            vm.t0scale = 256 - v;
            vm.t0base = 0;
            break;
        case reg::T0LR:
            if (!(sfrget(reg::T0CON) & 0x40)) vm.t0l = v;
            break;
        case reg::T0HR:
            if (!(sfrget(reg::T0CON) & 0x80)) vm.t0h = v;
            break;
        case reg::T1CNT:
            if (!(v & 0x40)) vm.t1l = sfrget(reg::T1LR);
            if (!(v & 0x80)) vm.t1h = sfrget(reg::T1HR);
            sfrset(addr, v);
            tone_update();
            return;
        case reg::T1LR:
            if (!(sfrget(reg::T1CNT) & 0x40)) vm.t1l = v;
            sfrset(addr, v);
            tone_update();
            return;
        case reg::T1HR:
            if (!(sfrget(reg::T1CNT) & 0x80)) vm.t1h = v;
            sfrset(addr, v);
            if (hardware_profile()) tone_update();
            return;
        // Plain storage, but in the hardware profile they shape the tone too.
        case reg::T1LC:
        case reg::T1HC:
        case reg::P1DDR:
        case reg::P1FCR:
            sfrset(addr, v);
            if (hardware_profile()) tone_update();
            return;
        case reg::STAD:
            if (vm.lcdon) vm.lcd_updated = 1;
            break;
        case reg::VCCR: {
            int on = (v >> 7) & 1;
            if (on != vm.lcdon) {
                vm.lcdon = on;
                lcdrefresh();
            }
            break;
        }
        case reg::VTRBF:
            vm.wram[wram_address()] = static_cast<uint8_t>(v);
            wram_step();
            return;
        default: break;
    }
    sfrset(addr, v);
}

}  // namespace

int readlatch(int addr) {
    addr &= 0x1FF;
    if (addr == reg::T1LR || addr == reg::T1HR) return 0xFF;
    return readmem(addr);
}

void push(int value) {
    writemem(reg::SP, sfrget(reg::SP) + 1);
    vm.ram[sfrget(reg::SP)] = static_cast<uint8_t>(value);
}

int pop() {
    int v = vm.ram[sfrget(reg::SP)];
    writemem(reg::SP, sfrget(reg::SP) - 1);
    return v;
}

void error_msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
