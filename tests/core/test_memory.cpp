// Data space: banking, registers that act on access, the stack.
#include <gtest/gtest.h>

#include "fakehost.h"

namespace {

// Each test starts from a machine reset without a BIOS on the fake host. It then drives data space
// through writemem and readmem, which trigger a register's side effects, and uses sfrset, sfrget
// and the vm fields to set up or inspect state behind them.
class Memory : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_reset_all();
        vm.hasbios = 0;
        resetcpu();
        // The reset may itself draw or sound, so its calls are dropped and later counts belong to
        // the test alone.
        host.clear_calls();
    }
};

// With PSW bit 1 set, address 0x20 lands at ram[0x120]. Push raises SP before storing, so SP 0x7F
// puts the byte at 0x80, and in bank 0 whatever the bit says.
TEST_F(Memory, RamBankFollowsPswBit1ButStackStaysInBank0) {
    writemem(reg::PSW, 0x02);
    writemem(0x20, 0x55);
    EXPECT_EQ(vm.ram[0x120], 0x55);
    EXPECT_EQ(vm.ram[0x020], 0x00);
    EXPECT_EQ(readmem(0x20), 0x55);
    sfrset(reg::SP, 0x7F);
    push(0xAB);
    EXPECT_EQ(vm.ram[0x80], 0xAB);
    EXPECT_EQ(vm.ram[0x180], 0x00);
    writemem(reg::PSW, 0x00);
    EXPECT_EQ(readmem(0x20), 0x00);
}

// PSW bit 0 becomes 1 when ACC holds an odd number of set bits: 0x07 has three, so 1; 0xFF has
// eight, so 0. Starting from 0xFE and then 0x00 shows that the other seven bits are left alone.
TEST_F(Memory, AccWritesSetParityOnly) {
    struct {
        int acc, p;
    } cases[] = {{0xFF, 0}, {0x01, 1}, {0x00, 0}, {0x07, 1}, {0x80, 1}};
    for (auto c : cases) {
        sfrset(reg::PSW, 0xFE);
        writemem(reg::ACC, c.acc);
        EXPECT_EQ(sfrget(reg::PSW), 0xFE | c.p) << std::hex << c.acc;
        sfrset(reg::PSW, 0x00);
        writemem(reg::ACC, c.acc);
        EXPECT_EQ(sfrget(reg::PSW), c.p) << std::hex << c.acc;
    }
    // A PSW write keeps whatever bit 0 it was given.
    writemem(reg::ACC, 0x01);
    // Parity is worked out on ACC writes only, so this write can leave bit 0 at 0 although ACC
    // still holds 0x01.
    writemem(reg::PSW, 0x00);
    EXPECT_EQ(sfrget(reg::PSW), 0x00);
}

// A bank covers the 128 addresses from 0x180, so the index is bank * 128 + (addr - 0x180): bank 2
// at 0x185 gives 256 + 5 = 261.
TEST_F(Memory, XramBanks) {
    vm.lcd_updated = 0;
    writemem(reg::XBNK, 2);
    writemem(0x185, 0x12);
    EXPECT_EQ(vm.xram[261], 0x12);
    EXPECT_EQ(vm.lcd_updated, 1);
    vm.lcd_updated = 0;
    // Bank 2 stops after 0x185: a write beyond it is dropped, reads back 0 and must not ask for a
    // redraw.
    writemem(0x186, 0x34);
    EXPECT_EQ(readmem(0x186), 0x00);
    EXPECT_EQ(vm.lcd_updated, 0);

    writemem(reg::XBNK, 3);
    // Bank 3 has no memory behind it. Comparing all three banks' 384 bytes catches a write that
    // strays into another one.
    uint8_t before[384];
    std::copy(vm.xram, vm.xram + 384, before);
    writemem(0x180, 0x77);
    EXPECT_TRUE(std::equal(before, before + 384, vm.xram));
    EXPECT_EQ(vm.lcd_updated, 0);
    EXPECT_EQ(readmem(0x180), 0xFF);

    writemem(reg::XBNK, 1);
    writemem(0x1FF, 0x99);
    EXPECT_EQ(vm.xram[255], 0x99);
}

TEST_F(Memory, XramAndStadMarkLcdOnlyWhileDisplayOn) {
    writemem(reg::VCCR, 0x00);
    vm.lcd_updated = 0;
    writemem(0x180, 1);
    writemem(reg::STAD, 1);
    EXPECT_EQ(vm.lcd_updated, 0);
    writemem(reg::VCCR, 0x80);
    vm.lcd_updated = 0;
    writemem(reg::STAD, 2);
    EXPECT_EQ(vm.lcd_updated, 1);
}

// Without retained drawing a switch of the display draws at once, so redraws counts the switches.
// Bytes written while it was off show up with the switch on.
TEST_F(Memory, VccrRefreshesOnlyOnChange) {
    writemem(reg::VCCR, 0x00);
    host.clear_calls();
    writemem(0x180, 0xFF);
    writemem(reg::VCCR, 0x80);
    EXPECT_EQ(host.redraws, 1);
    EXPECT_EQ(host.lcd[0][0], 1);
    writemem(reg::VCCR, 0x80);
    EXPECT_EQ(host.redraws, 1);
    writemem(reg::VCCR, 0x00);
    EXPECT_EQ(host.redraws, 2);
    EXPECT_EQ(host.lcd[0][0], 0);
    EXPECT_EQ(vm.lcdon, 0);
    EXPECT_EQ(sfrget(reg::VCCR), 0x00);
    // Only bit 7 is the display state.
    writemem(reg::VCCR, 0x7F);
    EXPECT_EQ(host.redraws, 2);
    EXPECT_EQ(vm.lcdon, 0);
    // Bit 7 goes on and then off again, which adds two redraws to the earlier two.
    writemem(reg::VCCR, 0x80);
    writemem(reg::VCCR, 0x40);
    EXPECT_EQ(host.redraws, 4);
    EXPECT_EQ(vm.lcdon, 0);
}

// VRMAD2 bit 0 and VRMAD1 form a 9-bit address into work RAM. With VSEL at 0x10 each access to
// VTRBF moves it on by one, carrying from 0x0FF to 0x100.
TEST_F(Memory, WorkRamPortAutoIncrementWraps) {
    writemem(reg::VSEL, 0x10);
    writemem(reg::VRMAD2, 0x00);
    writemem(reg::VRMAD1, 0xFF);
    writemem(reg::VTRBF, 0xA1);
    EXPECT_EQ(vm.wram[0x0FF], 0xA1);
    EXPECT_EQ(sfrget(reg::VRMAD1), 0x00);
    EXPECT_EQ(sfrget(reg::VRMAD2), 0x01);
    writemem(reg::VTRBF, 0xA2);
    EXPECT_EQ(vm.wram[0x100], 0xA2);
    EXPECT_EQ(sfrget(reg::VTRBF), 0x00);  // nothing is stored in the register

    // VRMAD2 is still 1, so this points at 0x1FF, the last byte; the second read comes from 0x000.
    writemem(reg::VRMAD1, 0xFF);
    vm.wram[0x1FF] = 0x5A;
    vm.wram[0x000] = 0x6B;
    EXPECT_EQ(readmem(reg::VTRBF), 0x5A);
    EXPECT_EQ(readmem(reg::VTRBF), 0x6B);

    // With VSEL clear, neither a read nor a write moves the address.
    writemem(reg::VSEL, 0x00);
    writemem(reg::VRMAD1, 0x10);
    readmem(reg::VTRBF);
    writemem(reg::VTRBF, 1);
    EXPECT_EQ(sfrget(reg::VRMAD1), 0x10);
}

// VRMAD2 reads with its upper seven bits set, and P7 reads as 0x02 here while the register keeps
// the 0x55 written to it.
TEST_F(Memory, SpecialReads) {
    writemem(reg::VRMAD2, 0x00);
    EXPECT_EQ(readmem(reg::VRMAD2), 0xFE);
    writemem(reg::VRMAD2, 0x01);
    EXPECT_EQ(readmem(reg::VRMAD2), 0xFF);
    writemem(reg::P7, 0x55);
    EXPECT_EQ(readmem(reg::P7), 0x02);
    EXPECT_EQ(sfrget(reg::P7), 0x55);
}

// Only bits 7 and 5 matter in these cases: bit 5 selects the slow rate and bit 7 doubles either
// one, 3000 to 6000 and 164 to 328. That is why 0x81 matches 0x80 and 0x5F matches 0x00.
TEST_F(Memory, OcrSelectsSpeed) {
    struct {
        int ocr, spd;
    } cases[] = {{0x00, 3000}, {0x20, 164}, {0x80, 6000}, {0xA0, 328}, {0x81, 6000}, {0x5F, 3000}};
    for (auto c : cases) {
        writemem(reg::OCR, c.ocr);
        EXPECT_EQ(vm.spd, c.spd) << std::hex << c.ocr;
    }
}

TEST_F(Memory, Timer0Registers) {
    vm.t0l = 0x33;
    vm.t0h = 0x44;
    // Writes to the counter addresses are ignored; a count changes through the reload registers.
    writemem(reg::T0L, 0x99);
    writemem(reg::T0H, 0x98);
    EXPECT_EQ(readmem(reg::T0L), 0x33);
    EXPECT_EQ(readmem(reg::T0H), 0x44);

    writemem(reg::T0CON, 0xC0);
    writemem(reg::T0LR, 0x12);
    writemem(reg::T0HR, 0x34);
    EXPECT_EQ(vm.t0l, 0x33);  // running halves keep counting
    EXPECT_EQ(vm.t0h, 0x44);
    // Stopping the timer copies both reload values into the counters, and from then on a reload
    // write reaches its stopped half directly.
    writemem(reg::T0CON, 0x00);
    EXPECT_EQ(vm.t0l, 0x12);
    EXPECT_EQ(vm.t0h, 0x34);
    writemem(reg::T0LR, 0x56);
    EXPECT_EQ(vm.t0l, 0x56);

    // The prescaler is 256 minus the register, so 0xFF gives 1 and 0x00 gives 256. Writing it also
    // restarts the partial count in t0base.
    writemem(reg::T0PRR, 0xFF);
    EXPECT_EQ(vm.t0scale, 1);
    vm.t0base = 5;
    writemem(reg::T0PRR, 0x00);
    EXPECT_EQ(vm.t0scale, 256);
    EXPECT_EQ(vm.t0base, 0);
}

// Each half's reload follows its own run bit: bit 6 the low half, bit 7 the high half, both in
// the control write and in the reload-register writes.
TEST_F(Memory, ReloadsFollowEachHalfsRunBit) {
    struct Timer {
        int con, lr, hr;
        // References to the live counters, so one loop body can set and check either timer.
        int32_t &lo, &hi;
    } timers[] = {{reg::T0CON, reg::T0LR, reg::T0HR, vm.t0l, vm.t0h},
                  {reg::T1CNT, reg::T1LR, reg::T1HR, vm.t1l, vm.t1h}};
    for (Timer& t : timers) {
        for (int con : {0x00, 0x40, 0x80, 0xC0}) {
            SCOPED_TRACE(testing::Message() << std::hex << t.con << " = " << con);
            const bool lo_runs = con & 0x40, hi_runs = con & 0x80;
            sfrset(t.con, 0x00);
            sfrset(t.lr, 0x12);
            sfrset(t.hr, 0x34);
            t.lo = 0x33;
            t.hi = 0x44;
            writemem(t.con, con);
            EXPECT_EQ(t.lo, lo_runs ? 0x33 : 0x12);
            EXPECT_EQ(t.hi, hi_runs ? 0x44 : 0x34);

            // The counters are set again because the control write may have reloaded them, which
            // would hide what the reload writes do.
            t.lo = 0x33;
            t.hi = 0x44;
            writemem(t.lr, 0x56);
            writemem(t.hr, 0x78);
            EXPECT_EQ(t.lo, lo_runs ? 0x33 : 0x56);
            EXPECT_EQ(t.hi, hi_runs ? 0x44 : 0x78);
        }
    }
}

// The tone is 32768 / 6 / (256 - T1LR), rounded down: 0x80 gives 5461 / 128 = 42, and 0x00 gives
// 5461 / 256 = 21. While the low half is stopped the host is told -1.
TEST_F(Memory, Timer1ReloadsAndTone) {
    writemem(reg::T1LR, 0x80);
    EXPECT_EQ(vm.t1l, 0x80);
    EXPECT_EQ(host.sounds.back(), -1);
    writemem(reg::T1CNT, 0x40);
    EXPECT_EQ(host.sounds.back(), 42);
    vm.t1l = 0x90;
    writemem(reg::T1LR, 0xFF);  // running: counter kept, tone retuned
    EXPECT_EQ(vm.t1l, 0x90);
    EXPECT_EQ(host.sounds.back(), 32768 / 6);
    writemem(reg::T1LR, 0x00);
    EXPECT_EQ(host.sounds.back(), 21);

    host.sounds.clear();
    writemem(reg::T1HR, 0x77);  // high reload: no tone update
    EXPECT_TRUE(host.sounds.empty());
    EXPECT_EQ(vm.t1h, 0x77);  // high half stopped: takes it

    writemem(reg::T1LR, 0x10);
    writemem(reg::T1CNT, 0x00);
    EXPECT_EQ(vm.t1l, 0x10);
    EXPECT_EQ(vm.t1h, 0x77);
    EXPECT_EQ(host.sounds.back(), -1);

    // Plain reads of the reload addresses return the counters, whereas readlatch gives 0xFF for
    // both, neither the count nor the stored reload. For T0L the two kinds of read agree.
    vm.t1l = 0x21;
    vm.t1h = 0x43;
    EXPECT_EQ(readmem(reg::T1LR), 0x21);
    EXPECT_EQ(readmem(reg::T1HR), 0x43);
    EXPECT_EQ(readlatch(reg::T1LR), 0xFF);
    EXPECT_EQ(readlatch(reg::T1HR), 0xFF);
    EXPECT_EQ(readlatch(reg::T0L), readmem(reg::T0L));
}

// Changing EXT bit 0 makes the write itself carry out the JMPF at pc: bytes 21 01 30 set pc to
// 0x0130. With no BIOS, rom stays on flash.
TEST_F(Memory, ExtSwitchTakesFollowingJmpf) {
    vm.pc = 0x200;
    vm.flash[0x200] = 0x21;
    vm.flash[0x201] = 0x01;
    vm.flash[0x202] = 0x30;
    writemem(reg::EXT, 0x00);
    EXPECT_EQ(vm.pc, 0x130);
    EXPECT_EQ(sfrget(reg::EXT), 0x00);
    EXPECT_EQ(vm.rom, vm.flash);

    // Same bit 0: plain store, no trap.
    vm.pc = 0x200;
    writemem(reg::EXT, 0x02);
    EXPECT_EQ(vm.pc, 0x200);
}

TEST_F(Memory, ExtSwitchWithoutJmpfPrintsMessage) {
    // The last two addresses do hold the JMPF opcode, but its three bytes would run past 0xFFFF,
    // so the jump is not taken.
    for (int pc : {0x0300, 0xFFFE, 0xFFFF}) {
        vm.pc = pc;
        vm.flash[0xFFFE] = 0x21;
        vm.flash[0xFFFF] = 0x21;
        int ext = sfrget(reg::EXT);
        testing::internal::CaptureStdout();
        // Flipping the current bit makes every round a real change, whichever state the round
        // before left.
        writemem(reg::EXT, ext ^ 1);
        std::string out = testing::internal::GetCapturedStdout();
        char want[80];
        std::snprintf(want, sizeof want, "EXT 0 changed without following JMPF.  pc = %04x\n", pc);
        EXPECT_EQ(out, want);
        EXPECT_EQ(vm.pc, pc);
    }
}

TEST_F(Memory, ExtSwitchChangesRomOnlyWithBios) {
    vm.hasbios = 1;
    vm.bios[0x10] = 0x21;
    vm.bios[0x11] = 0x12;
    vm.bios[0x12] = 0x34;
    vm.rom = vm.bios;
    // Set directly, so the machine counts as running from the BIOS without setting off a switch.
    sfrset(reg::EXT, 0x00);
    vm.pc = 0x10;
    writemem(reg::EXT, 0x01);
    EXPECT_EQ(vm.pc, 0x1234);  // target read from the BIOS, before the switch
    EXPECT_EQ(vm.rom, vm.flash);
    testing::internal::CaptureStdout();
    vm.pc = 0x40;  // flash holds no JMPF there: message, and still the switch
    writemem(reg::EXT, 0x00);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vm.rom, vm.bios);
}

// SP is eight bits wide: a push at 0xFF stores at ram[0x00], and the pop takes SP back to 0xFF.
TEST_F(Memory, StackWraps) {
    sfrset(reg::SP, 0xFF);
    push(0x1C);
    EXPECT_EQ(sfrget(reg::SP), 0x00);
    EXPECT_EQ(vm.ram[0x00], 0x1C);
    EXPECT_EQ(pop(), 0x1C);
    EXPECT_EQ(sfrget(reg::SP), 0xFF);
}

}  // namespace
