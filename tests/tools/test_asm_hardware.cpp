// The hardware profile measured from inside: small programs assembled here run on the core and
// leave what they saw in RAM bank 1 from $40 on, where the test reads it after the game exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "asm.h"
#include "fakehost.h"

namespace {

// Vectors every program here shares: handlers that only return, firmware resume points that
// return to the caller, and the call stubs.
const char* const COMMON = R"(
        .org 0
        jmpf main
        .org $13
        reti
        .org $1b
        reti
        .org $23
        reti
        .org $2b
        reti
        .org $4b
        reti
        .org $105
        ret
        .org $10b
        ret
        .org $139
        ret
        .org $180
write:  clr1 ext, 0
        jmpf $100
write2: clr1 ext, 0
        jmpf $108
tick:   clr1 ext, 0
        jmpf $130
leave:  clr1 ext, 0
        jmpf $1f0
        .org $200
)";

std::vector<uint8_t> assemble(const std::string& body) {
    AsmResult r = assemble_text(COMMON + body);
    EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    return r.image;
}

// Runs an image already in flash until it leaves; false when it did not within the limit.
bool run_to_exit(int tick_limit = 20000) {
    int ticks = 0;
    host.on_checkevents = [&] {
        if (++ticks >= tick_limit) vm.salir = 1;
    };
    run_cpu();
    return vm.pc == 0 && ticks < tick_limit;
}

bool run_program(const std::string& body, Profile p) {
    const std::vector<uint8_t> image = assemble(body);
    fake_reset_all();
    vm.profile = p;
    std::copy(image.begin(), image.end(), vm.flash);
    vm.gamesize = static_cast<int32_t>(image.size());
    resetcpu();
    return run_to_exit();
}

const uint8_t* results() {
    return vm.ram + 256 + 0x40;
}

// ---- SUB and SUBC --------------------------------------------------------------------------

// Each row: a, m, carry in, 1 for SUBC. OV is set before every subtraction, so a row that
// does not overflow shows OV cleared. The results go out as ACC, PSW pairs.
const char* const SUBTRACT = R"(
main:   mov #0, ie
        mov #table & $ff, trl
        mov #table >> 8, trh
        mov #$40, 0             ; R0: the result pointer
        mov #0, $30             ; offset into the table
        mov #ROWS, $33
next:   ld $30
        ldc
        st $32                  ; a
        inc $30
        ld $30
        ldc
        st $31                  ; m
        inc $30
        ld $30
        ldc                     ; carry in
        inc $30
        clr1 psw, 7
        bz nocy
        set1 psw, 7
nocy:   ld $30
        ldc                     ; 1: SUBC
        inc $30
        set1 psw, 2
        bnz withc
        ld $32
        sub $31
        br store
withc:  ld $32
        subc $31
store:  st @r0
        inc 0
        ld psw
        st @r0
        inc 0
        dbnz $33, next
        set1 psw, 2
        mov #$80, acc
        sub #$01                ; the immediate form
        st @r0
        inc 0
        ld psw
        st @r0
        callf leave

table:  .byte $80, $01, 0, 0
        .byte $7f, $ff, 0, 0
        .byte $00, $80, 0, 0
        .byte $00, $01, 0, 0
        .byte $50, $30, 0, 0
        .byte $80, $80, 0, 0
        .byte $ff, $7f, 0, 0
        .byte $80, $00, 1, 1
        .byte $7f, $7f, 1, 1
        .byte $00, $7f, 1, 1
        .byte $7f, $ff, 1, 1
        .byte $01, $ff, 1, 1
        .byte $80, $7f, 0, 1
ROWS = 13
)";

TEST(HardwareProfile, SubtractionSetsOverflowOnSignedOverflowOnly) {
    struct Row {
        int result, cy, ov;
    } want[] = {
        {0x7F, 0, 1},  // -128 - 1
        {0x80, 1, 1},  // 127 - (-1)
        {0x80, 1, 1},  // 0 - (-128)
        {0xFF, 1, 0},  // 0 - 1
        {0x20, 0, 0},  // 80 - 48
        {0x00, 0, 0},  // -128 - (-128)
        {0x80, 0, 0},  // -1 - 127 = -128, in range
        {0x7F, 0, 1},  // -128 - 0 - 1
        {0xFF, 1, 0},  // 127 - 127 - 1
        {0x80, 1, 0},  // 0 - 127 - 1 = -128
        {0x7F, 1, 0},  // 127 - (-1) - 1 = 127
        {0x01, 1, 0},  // 1 - (-1) - 1 = 1
        {0x01, 0, 1},  // -128 - 127
        {0x7F, 0, 1},  // SUB #1 from -128
    };
    for (Profile p : {Profile::Default, Profile::Hardware}) {
        SCOPED_TRACE(p == Profile::Hardware ? "hardware" : "default");
        ASSERT_TRUE(run_program(SUBTRACT, p));
        for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
            const int acc = results()[2 * i];
            const int flags = results()[2 * i + 1];
            EXPECT_EQ(acc, want[i].result) << "row " << i;
            EXPECT_EQ((flags & psw::CY) != 0, want[i].cy != 0) << "row " << i;
            // The default profile never sets OV in a subtraction.
            const bool ov = p == Profile::Hardware && want[i].ov;
            EXPECT_EQ((flags & psw::OV) != 0, ov) << "row " << i;
        }
    }
}

// ---- The calendar --------------------------------------------------------------------------

// Ticks the firmware's clock through one second, keeps $17-$1F at $40, sets 28 February
// 23:59:59 of the year it has reached, ticks one second again and keeps $17-$1F at $50, all in
// RAM bank 0 beside the clock.
const char* const CALENDAR = R"(
main:   mov #0, ie
        clr1 psw, 1
        callf second
        mov #$40, 0             ; R0: where to keep
        callf keep
        mov #2, $19
        mov #28, $1a
        mov #23, $1b
        mov #59, $1c
        mov #59, $1d
        callf second
        mov #$50, 0
        callf keep
        callf leave

second: callf tick
        callf tick
        ret

keep:   mov #$17, 1             ; R1: the clock byte
more:   ld @r1
        st @r0
        inc 0
        inc 1
        ld 1
        bne #$20, more
        ret
)";

TEST(HardwareProfile, CalendarAcrossFebruary) {
    struct Date {
        int year, month, day, hour, min, sec, leap;
    };
    struct Case {
        const char* what;
        Profile profile;
        int start[6];  // local time at the reset: year, month, day, hour, minute, second
        Date after, after_feb28;
    } cases[] = {
        {"2000 is leap",
         Profile::Hardware,
         {2000, 2, 28, 23, 59, 59},
         {2000, 2, 29, 0, 0, 0, 1},
         {2000, 2, 29, 0, 0, 0, 1}},
        {"2100 is not",
         Profile::Hardware,
         {2100, 2, 28, 23, 59, 59},
         {2100, 3, 1, 0, 0, 0, 0},
         {2100, 3, 1, 0, 0, 0, 0}},
        {"into 2000: the flag follows the year",
         Profile::Hardware,
         {1999, 12, 31, 23, 59, 59},
         {2000, 1, 1, 0, 0, 0, 1},
         {2000, 2, 29, 0, 0, 0, 1}},
        {"into 2100",
         Profile::Hardware,
         {2099, 12, 31, 23, 59, 59},
         {2100, 1, 1, 0, 0, 0, 0},
         {2100, 3, 1, 0, 0, 0, 0}},
        {"2024 is leap",
         Profile::Hardware,
         {2024, 2, 28, 23, 59, 59},
         {2024, 2, 29, 0, 0, 0, 1},
         {2024, 2, 29, 0, 0, 0, 1}},
        // The default profile keeps its own rule, under which 2000 is no leap year, and no flag.
        {"default: 2000",
         Profile::Default,
         {2000, 2, 28, 23, 59, 59},
         {2000, 3, 1, 0, 0, 0, 0},
         {2000, 3, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = assemble(CALENDAR);
        fake_reset_all();
        vm.profile = c.profile;
        host.set_local(c.start[0], c.start[1], c.start[2], c.start[3], c.start[4], c.start[5]);
        std::copy(image.begin(), image.end(), vm.flash);
        vm.gamesize = static_cast<int32_t>(image.size());
        resetcpu();
        ASSERT_TRUE(run_to_exit());
        for (int k = 0; k < 2; k++) {
            const Date& d = k ? c.after_feb28 : c.after;
            const uint8_t* r = vm.ram + 0x40 + 16 * k;  // $17-$1F as bytes 0-8
            const Date got{r[0] * 256 + r[1], r[2], r[3], r[4], r[5], r[6], r[8]};
            EXPECT_EQ(got.year, d.year) << k;
            EXPECT_EQ(got.month, d.month) << k;
            EXPECT_EQ(got.day, d.day) << k;
            EXPECT_EQ(got.hour * 3600 + got.min * 60 + got.sec, 0) << k;
            EXPECT_EQ(got.leap, d.leap) << k;
        }
    }
}

// ---- A game of two blocks ------------------------------------------------------------------

// Writes a row through each write entry: inside its two blocks ($380, through $108) and just
// past them ($400), and keeps ACC after each.
const char* const TWO_BLOCKS = R"(
main:   mov #0, ie
        mov #$80, 0             ; R0: the buffer
fill:   ld 0
        st @r0
        inc 0
        ld 0
        bnz fill
        mov #0, $7d
        mov #$03, $7e
        mov #$80, $7f
        callf write2
        st $40
        mov #$04, $7e
        mov #$00, $7f
        callf write
        st $41
        callf leave
)";

TEST(HardwareProfile, TwoBlockGameLoadsAndWritesInsideItself) {
    std::vector<uint8_t> image = assemble(TWO_BLOCKS);
    ASSERT_LE(image.size(), 1152u);
    image.resize(1024);
    char path[] = "/tmp/vmu-two-blocks-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    fake_reset_all();
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadflash(path), 0);  // the default profile wants 1152 bytes
    EXPECT_NE(testing::internal::GetCapturedStdout().find("can't load FLASH image"),
              std::string::npos);

    fake_reset_all();
    vm.profile = Profile::Hardware;
    ASSERT_EQ(loadflash(path), 1);
    std::remove(path);
    EXPECT_EQ(vm.gamesize, 1024);
    resetcpu();
    ASSERT_TRUE(run_to_exit());
    EXPECT_EQ(results()[0], 0x00);
    EXPECT_EQ(results()[1], 0xFF);
    for (int i = 0; i < 128; i++) ASSERT_EQ(vm.flash[0x380 + i], 0x80 + i) << i;
}

}  // namespace
