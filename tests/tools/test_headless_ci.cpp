// vmu-headless in a test suite: its exit statuses, --until, --expect, --timeout and the key
// script's order, on a game of our own built by the real vmu-asm with its symbol file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tempdir.h"

namespace {

// Counts to 100 in RAM, marks $31, then leaves through the firmware (EXIT 1) or loops for ever.
constexpr const char* GAME =
    "count   = $30\n"
    "        .org 0\n"
    "        jmpf start\n"
    "        .org $200\n"
    "start:  mov #0, count\n"
    "again:  inc count\n"
    "        ld count\n"
    "        bne #100, again\n"
    "half:   mov #$5a, $31\n"
    "        mov #EXIT, acc\n"
    "        bz forever\n"
    "        clr1 ext, 0\n"
    "        jmpf $1f0\n"
    "forever: br forever\n"
    "never:  nop\n";

struct Result {
    int status = -1;
    std::string out, err;
};

class HeadlessCi : public TempDir {
  protected:
    Result sh(const std::string& cmd) {
        Result r;
        const int s = std::system((cmd + " >'" + dir + "/out' 2>'" + dir + "/err'").c_str());
        r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        r.out = read_text(dir + "/out");
        r.err = read_text(dir + "/err");
        return r;
    }
    // The game built with EXIT as given, its symbols beside it as g.sym.
    std::string build(int exit) {
        put("g.s", GAME);
        const Result r =
            sh(std::string(VMU_BINARY_DIR) + "/vmu-asm -D EXIT=" + std::to_string(exit) +
               " --sym '" + dir + "/g.sym' -o '" + dir + "/g.vms' '" + dir + "/g.s'");
        EXPECT_EQ(r.status, 0) << r.err;
        return dir + "/g.vms";
    }
    Result headless(const std::string& args) { return sh(std::string(VMU_HEADLESS) + " " + args); }
};

TEST_F(HeadlessCi, ExitStatusSaysHowTheRunEnded) {
    const std::string exits = build(1);
    put("loops.s", GAME);
    ASSERT_EQ(sh(std::string(VMU_BINARY_DIR) + "/vmu-asm -D EXIT=0 -o '" + dir + "/loops.vms' '" +
                 dir + "/loops.s'")
                  .status,
              0);
    const std::string loops = dir + "/loops.vms", sym = " --symbols '" + dir + "/g.sym' ";
    struct Case {
        std::string args;
        int status;
        const char* err;  // a part of standard error, "" for none at all
    };
    const Case cases[] = {
        {exits, 0, ""},
        {"--ticks 50 " + exits, 0, ""},
        {"--ticks 50 " + loops, 3, ""},
        {"--until half " + exits, 0, ""},  // the symbols beside the game
        {"--ticks 5 --until never" + sym + loops, 3, "--until never not reached"},
        {"--until forever " + exits, 4, "--until forever not reached"},
        {"--until forever" + sym + loops, 0, ""},
        {"--until '$020a' --expect acc=100 --expect count=100" + sym + loops, 0, ""},
        {"--until half --expect '$31=0' " + exits, 0, ""},  // stopped before its instruction
        {"--ticks 5 --expect 'ram1:$30=100' --expect '$31=$5a' --expect 'flash:$200=$22' "
         "--expect pc=forever --expect 'sp=$7f'" +
             sym + loops,
         3, ""},
        {"--expect count=99 --expect acc=1 --expect 'ram0:$30=100' " + exits, 4,
         "--expect count=99 failed: $030 is $64\n"
         "vmu-headless: --expect ram0:$30=100 failed: ram0:$030 is $00\n"},
        {"--ticks 5 --expect pc=half" + sym + loops, 4, "--expect pc=half failed: pc is $0217"},
        {"--timeout 0.2 " + loops, 5, "--timeout of 0.2 s ran out at tick"},
        {"--timeout 0.2 --expect count=1 " + loops + sym, 5, "--expect count=1 failed"},
    };
    for (const Case& c : cases) {
        const Result r = headless(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (*c.err)
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        else
            EXPECT_EQ(r.err, "") << c.args;
    }
    // Reached, the outputs are of that moment: the state goes on from before the instruction.
    ASSERT_EQ(headless("--until half --save-state '" + dir + "/s' " + exits).status, 0);
    EXPECT_EQ(headless("--load-state '" + dir + "/s' --expect '$31=$5a' --expect count=100" + sym +
                       "--until '$020d'")
                  .status,
              0);
}

// Wherever a run call ends: a place at the first instruction of a tick, the one after the
// last tick asked for included, is reached as in one long run. NOPs from 0, one cycle each: the
// first tick ends after the instruction at $176f (6000 cycles).
TEST_F(HeadlessCi, UntilAtATicksEdge) {
    put("nops.vms", std::string(2048, '\0'));
    const std::string nops = " '" + dir + "/nops.vms'";
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"--until '$176f' --expect 'pc=$176f'", 0},
        {"--until '$1770' --expect 'pc=$1770'", 0},
        {"--until '$1771' --expect 'pc=$1771'", 0},
        {"--ticks 1 --until '$1770' --expect 'pc=$1770'", 0},
        {"--ticks 1 --until '$1771'", 3},
    };
    for (const auto& c : cases) {
        const Result r = headless(c.args + nops);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    }
}

// The hardware profile halted between base-timer interrupts: the handler's first instruction
// comes right after a wake-up, ticks after the last instruction ran, and is reached.
TEST_F(HeadlessCi, UntilRightAfterAHalt) {
    put("halt.s",
        "        .org 0\n"
        "        jmpf main\n"
        "        .org $1b\n"
        "wake:   jmpf tick\n"
        "        .org $200\n"
        "main:   mov #$a3, ocr\n"
        "        mov #$41, btcr\n"
        "        mov #$80, ie\n"
        "loop:   set1 pcon, 0\n"
        "        br loop\n"
        "tick:   clr1 btcr, 1\n"
        "        reti\n");
    ASSERT_EQ(sh(std::string(VMU_BINARY_DIR) + "/vmu-asm --sym '" + dir + "/halt.sym' -o '" + dir +
                 "/halt.vms' '" + dir + "/halt.s'")
                  .status,
              0);
    const Result r =
        headless("--hardware --ticks 200 --until wake --expect pc=wake '" + dir + "/halt.vms'");
    EXPECT_EQ(r.status, 0) << r.err;
    // With a save store the run goes a tick a call, and a call that starts halted looks at
    // the first instruction after the wake-up too.
    const Result saving =
        headless("--hardware --ticks 200 --until wake --expect pc=wake --save-dir '" + dir +
                 "/saves' '" + dir + "/halt.vms'");
    EXPECT_EQ(saving.status, 0) << saving.err;
}

TEST_F(HeadlessCi, BadChecksAndKeyScriptsAreRefusedBeforeTheRun) {
    const std::string g = build(1);
    put("late.txt", "5 a down\n\n9 a up\n3 b down\n");
    put("bad.sym", "; vmu-asm symbols\nzz\n");
    struct Case {
        std::string args;
        const char* err;
    };
    const Case cases[] = {
        {"--input '" + dir + "/late.txt' " + g,
         "late.txt:4: tick 3 comes after tick 9 (line 3): lines go in tick order"},
        {"--until nowhere " + g, "--until nowhere: no symbol or register \"nowhere\""},
        {"--until '$10000' " + g, "not a program address"},
        {"--expect count " + g, "--expect takes PLACE=VALUE"},
        {"--expect ram9:1=2 " + g, "no memory called \"ram9\""},
        {"--expect '$30=300' " + g, "a byte holds -128 to 255"},
        {"--expect '$30=x' " + g, "no symbol or register \"x\""},
        {"--timeout 0 " + g, "--timeout takes a number of seconds"},
        {"--timeout -1 " + g, "--timeout takes a number of seconds"},
        {"--timeout 2s " + g, "--timeout takes a number of seconds"},
        {"--until half --symbols '" + dir + "/bad.sym' " + g, "bad.sym:2: not a symbol line"},
        {"--until half --symbols '" + dir + "/none.sym' " + g, "none.sym: No such file"},
    };
    for (const Case& c : cases) {
        const Result r = headless(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;  // nothing ran
    }
}

}  // namespace
