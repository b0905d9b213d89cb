// vmu-debug's second pass: conditional watches, the LCD to a PNG, the hardware profile, the
// symbol file of vmu-asm --sym, and the terminal (line editing, Enter repeating step and next,
// history kept between runs) through a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "asm.h"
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
    std::string game(const char* src) {
        const AsmResult r = assemble_text(src);
        EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
        std::ofstream(dir + "/game.vms", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.image.data()),
                   static_cast<std::streamsize>(r.image.size()));
        put("game.lst", r.listing);
        return dir + "/game.vms";
    }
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
