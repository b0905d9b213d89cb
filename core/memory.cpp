// The 9-bit data space: RAM and XRAM banking and the registers that act on access.
#include <cstdarg>
#include <cstdio>

#include "cpu.h"
#include "host.h"

Machine vm;

namespace {

void tone_update() {
    if (hardware_profile()) {
        hw_sound();
        return;
    }
    if (sfrget(reg::T1CNT) & 0x40)
        hooks.host.sound(32768 / (1536 - 6 * sfrget(reg::T1LR)));
    else
        hooks.host.sound(-1);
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

int wram_address() {
    return ((sfrget(reg::VRMAD2) << 8) | sfrget(reg::VRMAD1)) & 0x1FF;
}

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

}  // namespace

// The registers in SFR_READ_ACTS; any other register reads its byte.
int read_sfr(int addr) {
    switch (addr) {
        case reg::T0L: catch_up(); return vm.t0l;
        case reg::T0H: catch_up(); return vm.t0h;
        case reg::T1LR: catch_up(); return vm.t1l;
        case reg::T1HR: catch_up(); return vm.t1h;
        case reg::P7: return 0x02;
        case reg::VRMAD2: return sfrget(reg::VRMAD2) | 0xFE;
        case reg::VTRBF: {
            int v = vm.wram[wram_address()];
            wram_step();
            return v;
        }
        default: return sfrget(addr);
    }
}

int read_reported(int addr) {
    vm.check_pending = 1;
    hooks.data(addr, -1);
    return read_data(addr);
}

void write_reported(int addr, int value) {
    vm.check_pending = 1;
    hooks.data(addr, value);
    write_data(addr, value);
}

int peekmem(int addr) {
    addr &= 0x1FF;
    if (addr == reg::VTRBF) return vm.wram[wram_address()];
    return read_data(addr);
}

// The registers in SFR_WRITE_ACTS (ACC inline); any other register stores its byte.
void write_sfr(int addr, int value) {
    const int v = value & 0xFF;
    vm.check_pending = 1;
    // The clock, the timers and the base timer, and the tone's place in time, as they stand
    // before the write.
    if (addr == reg::OCR || (addr >= reg::T0CON && addr <= reg::T1HR) || addr == reg::BTCR)
        catch_up();
    switch (addr) {
        case reg::ACC: sfrset(reg::PSW, (sfrget(reg::PSW) & 0xFE) | vm.parity[v]); break;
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
            vm.lcd_written = true;
            if (vm.lcdon) vm.lcd_updated = 1;
            sfrset(addr, v);
            if (hooks.lcd_shades) lcd_shade_remap();
            return;
        case reg::VCCR: {
            int on = (v >> 7) & 1;
            if (on != vm.lcdon) {
                vm.lcdon = on;
                if (hooks.lcd_shades) lcd_shade_remap();
                // A game switching the display on and off in a loop would redraw it each time.
                if (hooks.lcd_retained)
                    lcd_switched();
                else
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

void error_msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
