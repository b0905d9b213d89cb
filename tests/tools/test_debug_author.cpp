// vmu-debug as a game author meets it: Ctrl-C at the prompt and during a run (real signals,
// a real pseudo-terminal), names as the community's sources write them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "asm.h"
#include "asm_game.h"
#include "tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts $30 up for ever.
const char* const FOREVER_GAME = R"(
        .org 0
        jmpf main
        .org $200
main:   mov #0, $30
loop:   inc $30
        br loop
)";

// Two routines with a local label of the same name, and names written in another case than
// defined (the assembler takes them, with a warning).
const char* const LOCALS_GAME = R"(
Count   EQU     $30
        .org 0
        jmpf main
        .org $200
main:   mov #0, count
.loop   call first
        call second
        br .loop
first:  mov #2, b
.loop   inc COUNT
        dbnz b, .loop
.only   ret
second: mov #2, b
.loop   dec count
        dbnz b, .loop
        ret
)";

// Commands and a text each must show in what it printed (up to the next command's echo).
using Said = std::vector<std::pair<std::string, std::string>>;

class DebugAuthor : public TempDir {
  protected:
    // Runs the commands on the game as a script; each must show its text.
    void expect_said(const std::string& args, const Said& cases) {
        std::string cmds;
        for (const auto& c : cases) cmds += c.first + "\n";
        const std::string out = script(args, cmds);
        size_t at = 0;
        for (const auto& c : cases) {
            at = out.find("(vmu) " + c.first + "\n", at);
            ASSERT_NE(at, std::string::npos) << c.first << "\n" << out;
            at += c.first.size() + 7;
            const std::string said = out.substr(at, out.find("(vmu) ", at) - at);
            EXPECT_NE(said.find(c.second), std::string::npos) << c.first << " said:\n" << said;
        }
    }
    // The debugger with the commands in a script file; its output.
    std::string script(const std::string& args, const std::string& commands) {
        put("cmds", commands);
        std::system((std::string(VMU_DEBUG) + " --script '" + dir + "/cmds' " + args + " >'" + dir +
                     "/out' 2>&1")
                        .c_str());
        return read_text(dir + "/out");
    }
    // NAME.vms and, unless without, NAME.lst beside it.
    std::string build(const std::string& name, const std::string& src, bool listing = true) {
        return write_game(dir, name, src, listing);
    }
    std::string game(const char* src) { return write_game(dir, "game", src); }
    // The exit status of pid, or -1 (and it killed) when it has not ended within 30 s.
    static int wait_end(pid_t pid) {
        const auto until = Clock::now() + std::chrono::seconds(30);
        int st = 0;
        while (waitpid(pid, &st, WNOHANG) == 0) {
            if (Clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
                return -1;
            }
            usleep(10000);
        }
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

// The debugger on a pseudo-terminal: what it wrote is read as it comes.
struct Terminal {
    pid_t pid = -1;
    int fd = -1;
    std::string seen;
    size_t from = 0;  // where the next wait looks

    explicit Terminal(const std::string& command) {
        pid = forkpty(&fd, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Reads until text appears after what earlier waits found; false after the time given.
    bool wait_for(const std::string& text, int seconds) {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const size_t at = seen.find(text, from);
            if (at != std::string::npos) {
                from = at + text.size();
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[512];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            for (ssize_t i = 0; i < n; i++)
                if (buf[i] != '\r') seen += buf[i];
        }
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
};

TEST_F(DebugAuthor, CtrlCAtThePromptDropsTheLineNotTheSession) {
    const std::string g = game(FOREVER_GAME);
    Terminal t("env XDG_STATE_HOME='" + dir + "/state' " + std::string(VMU_DEBUG) + " '" + g + "'");
    ASSERT_GE(t.pid, 0);
    ASSERT_TRUE(t.wait_for("(vmu) ", 30)) << t.seen;
    t.type("\x03");           // the line discipline sends SIGINT
    t.wait_for("(vmu) ", 5);  // a fresh prompt (unless the signal came before libedit read)
    t.type("echo alive\n");
    EXPECT_TRUE(t.wait_for("alive\n", 30)) << t.seen;
    t.type("quit\n");
    EXPECT_EQ(wait_end(t.pid), 0) << t.seen;
    close(t.fd);
}

TEST_F(DebugAuthor, EnterGoesOnWithListXAndDisasmAndRepeatsStep) {
    std::string src = "        .org 0\n        jmpf main\n        .org $200\nmain:\n";
    for (int k = 5; k <= 30; k++)
        src += "        nop             ; line " + std::to_string(k) + "\n";
    put("g.s", src + "        br main\n");
    ASSERT_EQ(
        std::system(
            ("cd '" + dir + "' && " + VMU_BINARY_DIR + "/vmu-asm -l g.lst -o g.vms g.s").c_str()),
        0);
    Terminal t("env XDG_STATE_HOME='" + dir + "/state' " + std::string(VMU_DEBUG) + " '" + dir +
               "/g.vms'");
    ASSERT_GE(t.pid, 0);
    // Typed ahead: libedit reads the lines one by one.
    t.type(
        "list g.s:1\n\nset ram1:$34 = $ab\nx ram1:$30 4\n\ndisasm main 2\n\nstep\nstep\n\nquit\n");
    EXPECT_EQ(wait_end(t.pid), 0);
    t.wait_for("(vmu) quit", 30);
    for (const std::string want : {
             "      6          nop             ; line 6\n(vmu) \ng.s:\n      7  ",
             "     17          nop             ; line 17\n(vmu) set",
             "ram1:$030: 00 00 00 00   ",
             "(vmu) \nram1:$030:             ab 00 00 00   ",
             "$0201            00        nop\n(vmu) \n   $0202            00        nop\n"
             "   $0203            00        nop\n(vmu) step",
             "(vmu) step\n=> $0201            00        nop\n(vmu) \n=> $0202 ",
         })
        EXPECT_NE(t.seen.find(want), std::string::npos) << want << "\n---\n" << t.seen;
    // A line typed again and again is kept once in the history.
    const std::string hist = read_text(dir + "/state/vmu/debug_history");
    EXPECT_NE(hist.find("\nstep\nquit\n"), std::string::npos) << hist;
    close(t.fd);
}

TEST_F(DebugAuthor, CtrlCStopsARunAndTheSessionGoesOn) {
    const std::string g = game(FOREVER_GAME);
    put("cmds", "continue\necho after\nquit\n");
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string cmd = "exec " + std::string(VMU_DEBUG) + " --script '" + dir +
                                "/cmds' '" + g + "' >'" + dir + "/out' 2>&1";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once the command is echoed the handler is in place; a signal before the run starts
    // stops it at once.
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (read_text(dir + "/out").find("(vmu) continue\n") == std::string::npos &&
           Clock::now() < until)
        usleep(10000);
    kill(pid, SIGINT);
    EXPECT_EQ(wait_end(pid), 0);
    const std::string out = read_text(dir + "/out");
    EXPECT_NE(out.find("(vmu) continue\nstopped\n=> $02"), std::string::npos) << out;
    EXPECT_NE(out.find("(vmu) echo after\nafter\n"), std::string::npos) << out;
}

TEST_F(DebugAuthor, LocalLabelsOfPcsRoutineAndNamesInAnyCase) {
    const std::string g = game(LOCALS_GAME);
    expect_said(
        "'" + g + "'",
        {
            // At the reset pc is in no routine that has one.
            {"break .loop",
             "error: \".loop\" is local to several routines, none of them pc's: "
             "first.loop main.loop second.loop"},
            {"break .nope", "error: no symbol or register \".nope\""},
            {"break second", "breakpoint 1 at $0212 <second>"},
            {"continue", "breakpoint 1 at $0212 <second>"},
            {"break .loop", "breakpoint 2 at $0215 <second.loop>"},
            {"break .LOOP if b == 1", "breakpoint 3 at $0215 <second.loop> if b == $1"},
            {"break .only", "breakpoint 4 at $0211 <first.only>"},  // one of its name: anywhere
            {"disasm first.loop 1", "inc $030 <Count>"},            // the source wrote COUNT
            {"disasm second.loop 1", "dec $030 <Count>"},
            // A next over a call that returns onto a breakpoint says so, as continue would.
            {"delete all", "all breakpoints deleted"},
            {"break main.loop+2", "breakpoint 5 at $0205 <main.loop+2>"},
            {"break main.loop", "breakpoint 6 at $0203 <main.loop>"},
            {"continue", "breakpoint 6 at $0203 <main.loop>"},
            {"next", "breakpoint 5 at $0205 <main.loop+2>\n=> $0205"},
            {"breaks", "5  code $0205 <main.loop+2>  (1 hits)"},
        });
}

// The base timer's first interrupt comes just after work's ret, where the call's return
// address was: once its reti has run, the same bytes pushed there by the next call are the
// call's.
const char* const RETURN_GAME = R"(
        .org 0
        jmpf main
        .org $1b
        jmpf tick
        .org $200
main:   mov #$80, ie
loop:   call work
        br loop
work:   nop
        ret
tick:   reti
)";

TEST_F(DebugAuthor, BacktraceForgetsAnInterruptOnceReturnedFrom) {
    const std::string g = game(RETURN_GAME);
    expect_said("'" + g + "'",
                {
                    {"break irq base", "breakpoint 1 on interrupt $1b (base)"},
                    {"continue", "breakpoint 1: interrupt $1b (base) entered"},
                    {"bt", "#1  $0205 <loop+2>  (interrupt $1b (base) entered, stack $81)\n"},
                    {"delete 1", "deleted"},
                    {"break work", "breakpoint 2 at $0207 <work>"},
                    {"continue", "breakpoint 2 at $0207 <work>"},
                    {"bt", "#1  $0205 <loop+2>  (called from $0203, stack $81)\n"},
                });
}

// The loop of an author's day: the game rebuilt while the debugger runs, then loaded again;
// another game; a game without a listing. A breakpoint set by name follows it.
TEST_F(DebugAuthor, LoadReadsTheSymbolsOfTheGameLoaded) {
    const std::string head =
        "        .org 0\n        jmpf main\n        .org $200\nmain:   call work\n"
        "        br main\n";
    const std::string a = build("a", head + "work:   ret\n");
    build("b", head + "        nop\n        nop\nwork:   ret\n");
    build("c", head + "work:   ret\n", false);
    FILE* in =
        popen((std::string(VMU_DEBUG) + " '" + a + "' >'" + dir + "/out' 2>&1").c_str(), "w");
    ASSERT_NE(in, nullptr);
    std::fputs("break work\ndisasm work 1\n", in);
    std::fflush(in);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (read_text(dir + "/out").find("$0204  work:") == std::string::npos &&
           Clock::now() < until)
        usleep(10000);
    build("a", head + "        nop\nwork:   ret\n");  // rebuilt: work one byte on
    std::fputs(("load " + a + "\ndisasm work 1\nload " + dir + "/b.vms\ndisasm work 1\nload " +
                dir + "/c.vms\ndisasm $0204 1\nload " + a + "\nload " + a + "\n")
                   .c_str(),
               in);
    EXPECT_EQ(pclose(in), 0);
    const std::string out = read_text(dir + "/out");
    for (const std::string& want : std::vector<std::string>{
             "(vmu) disasm work 1\n   $0204  work:     a0        ret\n",
             "symbols from " + dir +
                 "/a.lst\nbreakpoint 1 now at $0205 <work>\n=> $0000            21 02 00  jmpf "
                 "$0200 <main>\n(vmu) disasm work 1\n   $0205  work:     a0        ret\n",
             "symbols from " + dir + "/b.lst\nbreakpoint 1 now at $0206 <work>\n",
             "(vmu) disasm work 1\n   $0206  work:     a0        ret\n",
             // No listing: b's names are not c's.
             "loaded " + dir +
                 "/c.vms\nbreakpoint 1 left as it was: no symbol or register \"work\"\n"
                 "=> $0000            21 02 00  jmpf $0200\n"
                 "(vmu) disasm $0204 1\n   $0204            a0        ret\n",
             // The same listing again, unchanged: not read again.
             "symbols from " + dir +
                 "/a.lst\nbreakpoint 1 now at $0205 <work>\n=> $0000            21 02 00  jmpf "
                 "$0200 <main>\n(vmu) load " +
                 a + "\nloaded " + a + "\n=> $0000",
         })
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n---\n" << out;
}

// Breakpoints and watchpoints set by name, with their conditions, found again in new symbols;
// those set by number stay.
TEST_F(DebugAuthor, PointsFollowTheirNamesIntoNewSymbols) {
    const std::string g = build("a",
                                "cnt = $30\n        .org 0\n        jmpf main\n        .org $200\n"
                                "main:   inc cnt\nwork:   br main\n");
    build("b",
          "cnt = $31\n        .org 0\n        jmpf main\n        .org $200\nmain:   nop\n"
          "        inc cnt\nwork:   br main\n");
    build("n", "        .org 0\n        nop\n");
    expect_said("'" + g + "'",
                {
                    {"break work if cnt == 2", "breakpoint 1 at $0202 <work> if $030 == $2"},
                    {"watch change cnt if cnt >= 1", "watchpoint 2 on change of $030 (cnt) if"},
                    {"break $0200", "breakpoint 3 at $0200 <main>"},
                    {"symbols " + dir + "/b.lst",
                     "source lines\nbreakpoint 1 now at $0203 <work> if $031 == $2\n"
                     "watchpoint 2 now on change of $031 (cnt) if $031 >= $1\n"},
                    {"breaks", "3  code $0200 <main>  (0 hits)"},
                    {"symbols " + dir + "/n.lst",
                     "source lines\nbreakpoint 1 left as it was: no symbol or register "
                     "\"work\"\nwatchpoint 2 left as it was: no symbol or register \"cnt\"\n"},
                    {"breaks", "1  code $0203 if $031 == $2  (0 hits)"},
                });
}

// A build names its sources by their whole path: the lines are shown by the last parts that
// tell the files apart.
TEST_F(DebugAuthor, SourceFilesByTheShortestNameThatTellsThemApart) {
    put("g.s",
        "        .org 0\n        jmpf main\n        .org $200\nmain:   call part\n"
        "        br main\n        .include \"lib/g.s\"\n");
    ASSERT_EQ(std::system(("mkdir '" + dir + "/lib'").c_str()), 0);
    put("lib/g.s", "part:   nop\n        ret\n");
    ASSERT_EQ(std::system((std::string(VMU_BINARY_DIR) + "/vmu-asm -l '" + dir + "/g.lst' -o '" +
                           dir + "/g.vms' '" + dir + "/g.s'")
                              .c_str()),
              0);
    const std::string top = dir.substr(dir.rfind('/') + 1) + "/g.s";  // vmuasmXXXXXX/g.s
    expect_said(
        "'" + dir + "/g.vms'",
        {
            {"break g.s:1", "error: \"g.s\" names 2 files: " + dir + "/g.s " + dir + "/lib/g.s"},
            {"break lib/g.s:1", "<part> (lib/g.s:1)"},
            {"breaks", "1  code $0204 <part> (lib/g.s:1)  (0 hits)"},
            {"continue", "breakpoint 1 at $0204 <part>"},
            {"list", "lib/g.s:\n=>    1  part:   nop\n      2          ret\n"},
            {"step line", "lib/g.s:2          ret\n"},
            {"step line", top + ":5          br main\n"},
            {"list", top + ":\n      1          .org 0\n"},
        });
}

}  // namespace
