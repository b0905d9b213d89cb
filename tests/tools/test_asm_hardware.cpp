// The hardware profile measured from inside: small programs assembled here run on the core and
// leave what they saw in RAM bank 1 from $40 on, where the test reads it after the game exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "asm.h"
#include "fakehost.h"

namespace {

// Vectors every program here shares: each interrupt jumps to a handler the program names
// (QUIET_HANDLERS when it needs none), firmware resume points return to the caller of the stubs.
const char* const COMMON = R"(
        .org 0
        jmpf main
        .org $13
        jmpf on_t0
        .org $1b
        jmpf on_base
        .org $23
        jmpf on_t0h
        .org $2b
        jmpf on_t1
        .org $4b
        jmpf on_port
        .org $105
        ret
        .org $10b
        ret
        .org $139
        ret
        .org $145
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
nap:    clr1 ext, 0
        jmpf $140
        .org $200
)";

const char* const QUIET_HANDLERS = R"(
on_t0:
on_base:
on_t0h:
on_t1:
on_port:
        reti
)";

std::vector<uint8_t> assemble(const std::string& body,
                              const std::string& handlers = QUIET_HANDLERS) {
    AsmResult r = assemble_text(COMMON + body + handlers);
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

// ---- The cycle rate ------------------------------------------------------------------------

// Loads a program for a machine of this profile and RC rate, without running it.
void load(const std::vector<uint8_t>& image, Profile p, int32_t rc_hz = 0) {
    fake_reset_all();
    vm.profile = p;
    vm.rc_hz = rc_hz;
    std::copy(image.begin(), image.end(), vm.flash);
    vm.gamesize = static_cast<int32_t>(image.size());
    resetcpu();
}

// Counts 13-cycle rounds from one base-timer interrupt to the next into $40-$42 (high first).
// The round adds with carry so that it costs the same every time.
const char* const RATE = R"(
main:   mov #OCR_VALUE, ocr
        mov #$80, ie            ; the base timer only
        mov #0, $30
sync:   bn $30, 0, sync
        mov #0, $30
        mov #0, $40
        mov #0, $41
        mov #0, $42
round:  ld $42
        add #1
        st $42
        ld $41
        addc #0
        st $41
        ld $40
        addc #0
        st $40
        bp $30, 0, done
        br round
done:   callf leave

on_base:
        clr1 btcr, 1
        set1 $30, 0
on_t0:
on_t0h:
on_t1:
on_port:
        reti
)";

TEST(HardwareProfile, CyclesPerSecondOfEachOcrAgainstTheBaseTimer) {
    struct Case {
        int ocr;
        Profile profile;
        int32_t rc_hz;
        double per_second;
    } cases[] = {
        {0xA3, Profile::Hardware, 0, 32768.0 / 6},
        {0x20, Profile::Hardware, 0, 32768.0 / 12},
        {0x81, Profile::Hardware, 0, 800000.0 / 6},
        {0x00, Profile::Hardware, 0, 800000.0 / 12},
        {0x81, Profile::Hardware, 600000, 600000.0 / 6},
        {0x92, Profile::Hardware, 0, 1000000},
        {0x10, Profile::Hardware, 0, 500000},
        // The default profile: spd cycles a tick, whatever the oscillator bits say.
        {0xA3, Profile::Default, 0, 32800},
        {0x81, Profile::Default, 0, 600000},
        {0x92, Profile::Default, 0, 600000},
        {0x00, Profile::Default, 0, 300000},
    };
    for (const Case& c : cases) {
        char what[64];
        std::snprintf(what, sizeof what, "OCR %02x, %s, RC %d", c.ocr,
                      c.profile == Profile::Hardware ? "hardware" : "default", c.rc_hz);
        SCOPED_TRACE(what);
        load(assemble("OCR_VALUE = " + std::to_string(c.ocr) + "\n" + RATE, ""), c.profile,
             c.rc_hz);
        ASSERT_TRUE(run_to_exit(200));
        const uint8_t* r = results();
        const int rounds = (r[0] << 16) | (r[1] << 8) | r[2];
        // Half a second of rounds, give or take one round and the handler.
        EXPECT_NEAR(rounds * 13 * 2, c.per_second, 2 * 13 * 2);
    }
}

// ---- HALT ----------------------------------------------------------------------------------

// Counts instructions and ticks of a run.
struct Counted {
    int64_t insns = 0;
    int ticks = 0;
};
Counted* counting = nullptr;
void count_insn() {
    counting->insns++;
}

// Runs ticks ticks (or to the exit), calling at_tick(t) after the key poll of each.
Counted run_ticks(int ticks, const std::function<void(int)>& at_tick = nullptr) {
    Counted c;
    counting = &c;
    hooks.trace = count_insn;
    host.on_checkevents = [&] {
        c.ticks++;
        if (at_tick) at_tick(c.ticks);
        if (c.ticks >= ticks) vm.salir = 1;
    };
    run_cpu();
    hooks.trace = nullptr;
    counting = nullptr;
    return c;
}

// Halts ten times; timer 0 (every 256 × 200 cycles at RC ÷6, 0.384 s) counts its interrupts in
// $31, the program its wake-ups in $32. Then it leaves.
const char* const HALT_TIMER0 = R"(
main:   mov #$81, ocr
        mov #0, btcr            ; no base-timer wake-ups
        mov #0, t0prr           ; a count every 256 cycles
        mov #256 - 200, t0lr
        mov #256 - 200, t0l
        mov #$41, t0con
        mov #$80, ie
        mov #0, $31
        mov #0, $32
again:  set1 pcon, 0
        inc $32
        ld $32
        bne #10, again
        mov #0, t0con
        callf leave

on_t0:  clr1 t0con, 1
        inc $31
on_base:
on_t0h:
on_t1:
on_port:
        reti
)";

TEST(HardwareProfile, HaltWakesAtTimer0) {
    load(assemble(HALT_TIMER0, ""), Profile::Hardware);
    const Counted c = run_ticks(2000);
    EXPECT_EQ(vm.pc, 0) << "the program did not leave";
    EXPECT_EQ(results()[-0x40 + 0x31], 10);
    EXPECT_EQ(results()[-0x40 + 0x32], 10);
    // Ten periods of 51,200 cycles at 133,333 a second: 3.84 s.
    EXPECT_NEAR(c.ticks, 384, 2);
    // Asleep between the interrupts: only the handlers and the loop ran.
    EXPECT_LT(c.insns, 200);
}

// Halts with a source that is masked where it starts: timer 0 overflows with its interrupt
// bit clear, the base timer runs without its enables. Then a key press (the port interrupt
// enabled in P3INT) wakes it.
const char* const HALT_MASKED = R"(
main:   mov #$81, ocr
        mov #$40, btcr          ; runs, no interrupt enabled
        mov #$ff, t0prr
        mov #$40, t0con         ; overflows every 256 cycles, no request
        mov #$05, p3int
        mov #$80, ie
        mov #0, $31
        set1 pcon, 0
        mov #1, $31
        callf leave

on_port:
        clr1 p3int, 1
on_t0:
on_base:
on_t0h:
on_t1:
        reti
)";

TEST(HardwareProfile, HaltIgnoresMaskedSourcesAndWakesAtAKey) {
    load(assemble(HALT_MASKED, ""), Profile::Hardware);
    Counted c = run_ticks(300);
    EXPECT_EQ(results()[-0x40 + 0x31], 0) << "woken by a masked source";
    EXPECT_LT(c.insns, 20);
    EXPECT_NE(sfrget(reg::BTCR) & 0x02, 0);  // the base timer ran: its flag is set
    int pressed_at = 0;
    c = run_ticks(100, [&](int t) {
        if (t == 40) {
            keypress(4);
            pressed_at = t;
        }
    });
    EXPECT_EQ(pressed_at, 40);
    EXPECT_EQ(vm.pc, 0) << "the key did not wake it";
    EXPECT_EQ(results()[-0x40 + 0x31], 1);
    EXPECT_EQ(c.ticks, 40);  // it left in the tick of the key
}

// The default profile keeps PCON as plain storage: the program runs straight through.
TEST(HardwareProfile, DefaultProfileDoesNotHalt) {
    load(assemble(HALT_MASKED, ""), Profile::Default);
    run_ticks(10);
    EXPECT_EQ(vm.pc, 0);
    EXPECT_EQ(results()[-0x40 + 0x31], 1);
}

// ---- The base timer ------------------------------------------------------------------------

// Counts base-timer interrupts 0 (in $40:$41) and 1 (in $42:$43) from the handler, for ever,
// at the clock and BTCR given.
const char* const BASE_COUNT = R"(
main:   mov #OCR_VALUE, ocr
        mov #BTCR_VALUE, btcr
        mov #$80, ie
        mov #0, $40
        mov #0, $41
        mov #0, $42
        mov #0, $43
idle:   br idle

on_base:
        push acc
        push psw
        bpc btcr, 1, int0
        br int1
int0:   inc $41
        ld $41
        bnz int1
        inc $40
int1:   bpc btcr, 3, count1
        br out
count1: inc $43
        ld $43
        bnz out
        inc $42
out:    pop psw
        pop acc
on_t0:
on_t0h:
on_t1:
on_port:
        reti
)";

TEST(HardwareProfile, BaseTimerInterrupts) {
    struct Case {
        const char* what;
        int ocr, btcr;
        int ticks;
        int int0, int1;  // flags the handler found set in those ticks
    } cases[] = {
        // The other interrupt's flag is set too, without its enable, and seen at each entry.
        {"interrupt 0 every half second", 0xA3, 0x41, 1000, 20, 20},
        {"on the quartz whatever OCR says", 0x81, 0x41, 1000, 20, 20},
        // Fast mode: interrupt 0's flag every 64 quartz periods, 512 times a second.
        {"interrupt 1 at 4096 Hz for 0xF4", 0x92, 0xF4, 100, 512, 4096},
        {"stopped", 0x81, 0x05, 200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(assemble("OCR_VALUE = " + std::to_string(c.ocr) +
                          "\nBTCR_VALUE = " + std::to_string(c.btcr) + "\n" + BASE_COUNT,
                      ""),
             Profile::Hardware);
        run_ticks(c.ticks);
        const uint8_t* r = results();
        EXPECT_NEAR((r[0] << 8) | r[1], c.int0, 1);
        EXPECT_NEAR((r[2] << 8) | r[3], c.int1, 2);
    }
}

// ---- The firmware's sleep -----------------------------------------------------------------

// Marks $31 before and after sleeping; the base timer's handler counts in $32 (it must not run
// while the firmware sleeps, whose own handler keeps the clock instead).
const char* const SLEEP = R"(
main:   mov #$81, ocr
        mov #$80, ie
        mov #1, $31
        callf nap
        mov #2, $31
        callf leave

on_base:
        inc $32
on_t0:
on_t0h:
on_t1:
on_port:
        reti
)";

TEST(HardwareProfile, SleepKeepsTheScreenOffUntilAKey) {
    load(assemble(SLEEP, ""), Profile::Hardware);
    const int second = vm.ram[0x1D], phase = vm.ram[0x1E];
    Counted c = run_ticks(400);  // four seconds asleep
    EXPECT_EQ(results()[-0x40 + 0x31], 1);
    EXPECT_EQ(results()[-0x40 + 0x32], 0) << "the game's handler ran while asleep";
    EXPECT_EQ(vm.lcdon, 0);
    EXPECT_LT(c.insns, 20);
    // The firmware kept the clock: about four seconds on.
    EXPECT_NEAR(vm.ram[0x1D] * 2 + vm.ram[0x1E] - (second * 2 + phase), 8, 1);
    // A press wakes it, in the tick that sees it.
    c = run_ticks(100, [](int t) {
        if (t == 50) keypress(5);
    });
    EXPECT_EQ(vm.pc, 0) << "the key did not wake it";
    EXPECT_EQ(results()[-0x40 + 0x31], 2);
    EXPECT_EQ(vm.lcdon, 1);
    EXPECT_EQ(c.ticks, 50);
}

}  // namespace
