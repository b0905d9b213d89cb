// An assembled program run on the core draws the picture its source describes.
#include <gtest/gtest.h>

#include <cstring>

#include "asm.h"
#include "fakehost.h"

namespace {

// Each wait pass spins c from 0, which dbnz wraps through 256 counts, so b = 30 gives 30 * 256 =
// 7680 spins. XPTR ends up as $80 for the first row and $f6 for the last; with @r2 based at $180
// in the selected bank, copy_row only has to step XPTR and the index together.
const char* const PROGRAM = R"(
; Copies a 6-byte pattern into the first and the last LCD row, lights icon 3, waits long enough
; for the loop to redraw, and leaves through the firmware's exit vector.
XPTR = 2                    ; R2 in the selected RAM bank: @r2 reaches $180 + its value

        .org 0
        jmpf main

        .org $200
main:   mov #0, xbnk
        mov #$80, XPTR      ; row 0: bank 0, bytes 0-5
        callf copy_row
        mov #1, xbnk
        mov #$80 + $76, XPTR ; row 31: bank 1, line 7, second half
        callf copy_row
        mov #2, xbnk
        mov #$01, $184      ; icon 3 is bit 0 of bank 2 byte 4
        mov #30, b          ; about 15000 cycles: the loop's tick redraws
wait:   mov #0, c
spin:   dbnz c, spin
        dbnz b, wait
        clr1 ext, 0
        jmpf $01f0

copy_row:
        mov #pattern & $ff, trl
        mov #pattern >> 8, trh
        mov #0, $10         ; index
next:   ld $10
        ldc
        st @r2
        inc XPTR
        inc $10
        ld $10
        bne #6, next
        ret

pattern: .byte $f0, $0f, $aa, $55, $ff, $81
)";

// The parameter is a reference to an array of exactly 48 pixels, so a row of another width does
// not compile. Turning it into text makes a failed comparison print both rows as pictures.
std::string row_of(const uint8_t (&line)[48]) {
    std::string s;
    for (uint8_t d : line) s += d ? '#' : '.';
    return s;
}

TEST(AsmRun, ProgramDrawsItsPictureAndExits) {
    AsmResult r = assemble_text(PROGRAM);
    ASSERT_TRUE(r.ok) << r.errors[0];
    fake_reset_all();
    std::memcpy(vm.flash, r.image.data(), r.image.size());
    vm.gamesize = static_cast<int32_t>(r.image.size());
    resetcpu();
    int ticks = 0;
    host.on_checkevents = [&] {
        if (++ticks > 500) vm.salir = 1;  // a program that never exits fails, not hangs
    };
    run_cpu();
    EXPECT_LT(ticks, 500) << "the program did not reach the exit vector";
    EXPECT_EQ(vm.pc, 0);  // stopped by the exit vector
    EXPECT_GT(host.redraws, 1);

    // The expected row is built from the pattern's bytes, highest bit leftmost: $f0 becomes
    // ####.... and six bytes fill the 48 columns.
    std::string want;
    for (int b : {0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x81})
        for (int k = 7; k >= 0; k--) want += (b >> k) & 1 ? '#' : '.';
    EXPECT_EQ(row_of(host.lcd[0]), want);
    EXPECT_EQ(row_of(host.lcd[31]), want);
    // The rows between must stay blank, which catches a wrong bank or a copy that runs past its
    // six bytes.
    for (int y = 1; y < 31; y++) EXPECT_EQ(row_of(host.lcd[y]), std::string(48, '.')) << y;
    // Icon 3 lit (its top row is ...#...), icon 0 off (its top row is ..#.#.#).
    EXPECT_EQ(host.lcd[33][38 + 3], 1);
    EXPECT_EQ(host.lcd[33][2 + 2], 0);
}

}  // namespace
