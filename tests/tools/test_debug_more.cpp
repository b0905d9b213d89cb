// vmu-debug's second pass: conditional watches, the LCD to a PNG, the hardware profile, the
// symbol file of vmu-asm --sym, and the terminal (line editing, Enter repeating step and next,
// history kept between runs) through a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "asm.h"
#include "asm_game.h"
#include "tempdir.h"

namespace {

// Counts $30 up by one a pass of its loop, for ever.
const char* const COUNT_GAME = R"(
count   = $30
        .org 0
        jmpf main
        .org $200
main:   mov #0, count
loop:   inc count
        br loop
)";

class DebugMore : public TempDir {
  protected:
    std::string game(const char* src) { return write_game(dir, "game", src); }
    // The debugger with the commands in a script file; its output.
    std::string script(const std::string& args, const std::string& commands, int* status) {
        put("cmds", commands);
        const int s = std::system((std::string(VMU_DEBUG) + " --script '" + dir + "/cmds' " + args +
                                   " >'" + dir + "/out' 2>&1")
                                      .c_str());
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        return read_text(dir + "/out");
    }
};

TEST_F(DebugMore, NewCommandsFromAScriptFile) {
    const std::string g = game(COUNT_GAME);
    int status;
    const std::string out = script("'" + g + "'",
                                   "watch count if count == 3\n"
                                   "continue\n"
                                   "breaks\n"
                                   "x count 1\n"
                                   "lcd " +
                                       dir +
                                       "/lcd.png\n"
                                       "lcd " +
                                       dir +
                                       "/no/such/dir/lcd.png\n"
                                       "watch count if\n",
                                   &status);
    EXPECT_EQ(status, 1) << out;  // the last two lines fail
    for (const char* want : {
             "watchpoint 1 on write of $030 (count) if $030 == $3\n",
             "watchpoint 1: write ram1:$030 $02 -> $03\n  by $0203  loop:",  // not at 1 or 2
             "1  watch write $030 if $030 == $3  (1 hits)\n",
             "$030: 03 ",
             "LCD written to ",
             "error: cannot write ",
             "error: a condition is PLACE|pc",
         })
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    const std::string png = read_text(dir + "/lcd.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(DebugMore, HardwareProfileAndSymbolFile) {
    const std::string g = game(COUNT_GAME);
    // The handheld's state at a game's start: OCR $a3 (the quartz).
    int status;
    std::string out = script("--hardware '" + g + "'", "x ocr 1\n", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(" a3 "), std::string::npos) << out;
    out = script("'" + g + "'", "x ocr 1\n", &status);
    EXPECT_EQ(out.find(" a3 "), std::string::npos) << out;
    for (const char* bad :
         {"--rc-hz 900000", "--hardware --rc-hz 5", "--hardware --load-state x"}) {
        out = script(std::string(bad) + " '" + g + "'", "", &status);
        EXPECT_EQ(status, 2) << bad << ": " << out;
    }
    // vmu-asm --sym's file instead of the listing.
    put("g.s", COUNT_GAME);
    ASSERT_EQ(std::system((std::string(VMU_BINARY_DIR) + "/vmu-asm --sym '" + dir + "/g.sym' -o '" +
                           dir + "/g.vms' '" + dir + "/g.s'")
                              .c_str()),
              0);
    out = script("--symbols '" + dir + "/g.sym' '" + dir + "/g.vms'", "break loop\n", &status);
    EXPECT_NE(out.find("breakpoint 1 at $0203 <loop>"), std::string::npos) << out;
}

// The base timer's handler calls a routine while the main loop is in one of its own.
const char* const IRQ_GAME = R"(
count   = $30
        .org 0
        jmpf main
        .org $1b
        jmpf tick
        .org $200
main:   mov #$80, ie
loop:   inc count
        call work
        br loop
work:   nop
        ret
tick:   call inner
        reti
inner:  nop
        ret
)";

TEST_F(DebugMore, BacktraceShowsInterruptFrames) {
    const std::string g = game(IRQ_GAME);
    int status;
    const std::string out = script("'" + g + "'",
                                   "break inner\ncontinue\nbt\n"
                                   "delete all\nbreak work\ncontinue\nbt\n",
                                   &status);
    EXPECT_EQ(status, 0) << out;
    // The interrupt came inside work, after its nop: $020a follows no call, so only the frame
    // the core's hook saw names it. Once the handler has returned, the same stack bytes are a
    // call's again.
    for (const char* want : {
             "#0  $020e  inner:    00        nop\n"
             "#1  $020d <tick+2>  (called from $020b, stack $85)\n"
             "#2  $020a <work+1>  (interrupt $1b (base) entered, stack $83)\n"
             "#3  $0207 <loop+4>  (called from $0205, stack $81)\n",
         })
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    const std::string last =
        "(vmu) bt\n#0  $0209  work:     00        nop\n"
        "#1  $0207 <loop+4>  (called from $0205, stack $81)\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), last.size())), last) << out;
}

// Lines to step by: a macro's call, a line that lets the port's interrupt in at once, a call.
const char* const LINE_GAME = R"(count   = $30
%macro twice
        inc count
        inc count
%end
        .org 0
        jmpf main
        .org $4b
        jmpf port
        .org $200
main:   mov #$80, ie
loop:   mov #3, p3int         ; the port's interrupt, taken at once
        twice
        call work
        br loop

work:   nop
        ret
port:   mov #0, p3int
        reti
)";

TEST_F(DebugMore, SourceLinesFromTheListing) {
    put("g.s", LINE_GAME);
    // Assembled where the source is, so the listing names it "g.s": the debugger, run from
    // elsewhere, finds it beside the listing.
    ASSERT_EQ(std::system(("cd '" + dir + "' && " + VMU_BINARY_DIR +
                           "/vmu-asm -l g.lst --sym g.sym -o g.vms g.s")
                              .c_str()),
              0);
    put("nolines.sym", "; vmu-asm symbols\n00200  label  main\n");
    struct Case {
        const char* command;
        const char* shows;  // what the output has after the command
    };
    const Case cases[] = {
        {"break g.s:16", "breakpoint 1 at $020e <work> (g.s:17, the first line with code from 16)"},
        {"step line", "=> $0200  main:     23 08 80  mov #$80, ie\ng.s:11  main:   mov #$80, ie\n"},
        {"step line", "g.s:12  loop:   mov #3, p3int"},
        // The port's interrupt came and went: its handler's lines are passed over.
        {"step line", "=> $0206            62 30     inc $030 <count>\ng.s:13          twice\n"},
        {"step line", "g.s:14          call work\n"},  // the macro's two instructions
        {"x count 1", "$030: 02 "},
        {"next line", "breakpoint 1 at $020e <work>\n=> $020e  work:"},
        {"next line", "g.s:18          ret\n"},
        {"next line", "g.s:15          br loop\n"},
        {"delete all", "all breakpoints deleted"},
        {"step line 3", "g.s:14          call work\n"},
        {"step line", "g.s:17  work:   nop\n"},
        {"list",
         "g.s:\n     12  loop:   mov #3, p3int         ; the port's interrupt, taken at "
         "once\n     13          twice\n     14          call work\n     15          br "
         "loop\n     16  \n=>   17  work:   nop\n     18          ret\n     19  port:   "
         "mov #0, p3int\n     20          reti\n(vmu)"},
        {"list g.s:1", "g.s:\n      1  count   = $30\n      2  %macro twice\n"},
        {"list main", "      6          .org 0\n"},
        // An instruction step at the same place lands in the handler.
        {"next line 3", "g.s:12  loop:"},
        {"step", "=> $004b            21 02 10  jmpf $0210 <port>\n(vmu)"},
        {"break nope.s:3", "error: no source file \"nope.s\" in the listing (it has g.s)"},
        {"break g.s:99", "error: g.s has no line at or after 99 that has code"},
        {"list g.s:99", "error: g.s has 20 lines"},
        {"list $0300", "error: no source line has bytes at $0300"},
        {"step line x", "error: \"x\" is not a count"},
        // The symbol file carries the same lines.
        {"symbols SYM", "5 symbols, 4 code labels, 11 source lines"},
        {"break g.s:20", "breakpoint 2 at $0213 <port+3> (g.s:20)"},
        {"symbols NOLINES", "1 symbols, 1 code labels\n"},
        {"step line", "error: no source lines: read a listing or symbol file of this vmu-asm"},
        {"list", "error: no source lines"},
        {"break g.s:3", "error: no source lines"},
    };
    std::string cmds;
    for (const Case& c : cases) {
        std::string cmd = c.command;
        if (cmd == "symbols SYM") cmd = "symbols " + dir + "/g.sym";
        if (cmd == "symbols NOLINES") cmd = "symbols " + dir + "/nolines.sym";
        cmds += cmd + "\n";
    }
    int status;
    const std::string out = script("'" + dir + "/g.vms'", cmds, &status);
    EXPECT_EQ(status, 1) << out;  // the errors
    size_t at = 0;
    for (const Case& c : cases) {
        std::string cmd = c.command;
        if (cmd == "symbols SYM") cmd = "symbols " + dir + "/g.sym";
        if (cmd == "symbols NOLINES") cmd = "symbols " + dir + "/nolines.sym";
        at = out.find("(vmu) " + cmd + "\n", at);
        ASSERT_NE(at, std::string::npos) << cmd << "\n" << out;
        at += cmd.size() + 7;
        const size_t next = out.find("(vmu) ", at);
        const std::string said = out.substr(at, next == std::string::npos ? next : next - at + 5);
        EXPECT_NE(said.find(c.shows), std::string::npos) << cmd << " said:\n" << said;
    }
}

TEST_F(DebugMore, TerminalEditsRepeatsAndKeepsHistory) {
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
    const std::string g = game(COUNT_GAME);
    // script(1) gives the debugger a real terminal; its input comes from ours.
    auto terminal = [&](const std::string& keys) {
        put("keys", keys);
        const std::string cmd = "XDG_STATE_HOME='" + dir + "/state' script -qec \"" +
                                std::string(VMU_DEBUG) + " '" + g + "'\" /dev/null <'" + dir +
                                "/keys' >'" + dir + "/tty' 2>&1";
        std::system(cmd.c_str());
        std::string t = read_text(dir + "/tty"), clean;
        for (char c : t)
            if (c != '\r') clean += c;
        return clean;
    };
    // Enter alone runs step again.
    std::string t = terminal("step\n\nquit\n");
    EXPECT_NE(t.find("=> $0200  main:"), std::string::npos) << t;
    EXPECT_NE(t.find("=> $0203  loop:"), std::string::npos) << t;
    EXPECT_NE(read_text(dir + "/state/vmu/debug_history").find("step"), std::string::npos);
    // The up arrow recalls a line, Ctrl-A goes to its start to put a word before it; what was
    // typed is in the history file (libedit's, blanks written \040) for the next run.
    t = terminal("echo one\n\x1b[A\x01zz \nquit\n");
    EXPECT_NE(t.find("unknown command \"zz\""), std::string::npos) << t;
    const std::string hist = read_text(dir + "/state/vmu/debug_history");
    EXPECT_NE(hist.find("\nstep\n"), std::string::npos) << hist;  // from the run before
    EXPECT_NE(hist.find("zz\\040echo\\040one"), std::string::npos) << hist;
}

}  // namespace
