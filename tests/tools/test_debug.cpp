// vmu-debug, end to end: small games assembled with our assembler, written with their listing
// beside them, and the debugger driven by a script on standard input as an editor drives it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "asm.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

// A counter in ACC through a loop that calls a routine, which stores it and writes B through
// an indirect mov (R2 holds $02: [R2] reaches $102, register B), and the work-RAM port. The
// game leaves through the firmware once ACC reaches 5.
const char* const LOOP_GAME = R"(
SAVED = $30
        .org 0
        jmpf main
        .org $1b
        reti                    ; the base timer
        .org $200
main:   mov #0, acc
        mov #$02, 2             ; R2 -> $102 (b)
        mov #$00, vrmad2
        mov #$10, vrmad1
loop:   inc acc
        callf work
        ld acc
        bne #5, loop
done:   clr1 ext, 0
        jmpf $01f0

work:   st SAVED
        mov #$a5, @r2
        st vtrbf                ; work RAM $010
        ret
)";

// Spins until the base timer's interrupt has come twice, then leaves.
const char* const IRQ_GAME = R"(
        .org 0
        jmpf main
        .org $1b
        jmpf base
        .org $200
main:   mov #0, $30
spin:   ld $30
        bne #2, spin
        clr1 ext, 0
        jmpf $01f0
base:   inc $30
        reti
)";

// A status of -1 stands for a debugger that did not exit normally, for instance one ended by a
// signal.
struct Result {
    int status = -1;
    std::string out;
};

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The newlines are dropped, and one at the very end does not add an empty line, so tests can count
// the lines a command printed.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The lines a command printed: those after "(vmu) COMMAND" up to the next command.
std::vector<std::string> after(const std::string& out, const std::string& command, int nth = 1) {
    std::vector<std::string> r;
    bool in = false;
    for (const std::string& l : lines_of(out)) {
        // The debugger echoes each scripted command after its prompt, and those echoes divide the
        // output. The echo must equal the command exactly, and nth is counted down only on such a
        // match, so nth = 2 skips the first continue and collects the lines after the second.
        if (l.rfind("(vmu) ", 0) == 0) {
            // The next prompt ends the wanted section, whatever command it carries.
            if (in) break;
            in = l == "(vmu) " + command && --nth == 0;
            continue;
        }
        if (in) r.push_back(l);
    }
    return r;
}

// Each test assembles a small game, feeds the debugger a script and checks slices of its output.
// Expected addresses follow from instruction lengths: in LOOP_GAME four 3-byte movs from $0200 put
// loop at $020c, and work lands at $021b. Adding or removing an instruction there moves the
// numbers in many tests.
class Debug : public TempDir {
  protected:
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // game.vms and game.lst from the source.
    std::string game(const char* source) {
        const AsmResult r = assemble_text(source);
        // EXPECT is used because an ASSERT cannot return from a function that has a value to give
        // back. The errors are indexed only when there are some.
        EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
        std::ofstream(path("game.vms"), std::ios::binary)
            .write(reinterpret_cast<const char*>(r.image.data()),
                   static_cast<std::streamsize>(r.image.size()));
        // The listing shares the game's stem and directory, which is how the debugger finds the
        // symbols without being told.
        put("game.lst", r.listing);
        return path("game.vms");
    }

    // The script and the captured output are files in the test directory, overwritten by each run.
    // The text is copied into the Result, so an earlier one stays valid after a second run.
    // Standard error is joined to standard output, so error lines appear in order under their
    // command.
    Result run(const std::string& args, const std::string& script) {
        put("script", script);
        const std::string cmd = "cd " + dir + " && " + std::string(VMU_DEBUG) + " " + args + " <" +
                                path("script") + " >" + path("stdout") + " 2>&1";
        Result r;
        const int s = std::system(cmd.c_str());
        // std::system returns a wait status, so the exit code has to be unpacked from it.
        r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        r.out = text_of(path("stdout"));
        return r;
    }
};

TEST_F(Debug, BreakpointAtASymbolStopsThere) {
    const Result r = run(game(LOOP_GAME), "break work\ncontinue\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("symbols from " + path("game.lst")), std::string::npos) << r.out;
    const auto stop = after(r.out, "continue");
    ASSERT_EQ(stop.size(), 2u) << r.out;
    EXPECT_EQ(stop[0], "breakpoint 1 at $021b <work>");
    // The 22 characters cover the address, the label and the first opcode byte, leaving the rest
    // of the line's layout free to change.
    EXPECT_EQ(stop[1].substr(0, 22), "=> $021b  work:     12") << stop[1];
}

// The source writes Main and COUNT while the script types main.loop and count. The local label
// .loop is reached through the routine that owns it.
TEST_F(Debug, LocalLabelsAndNamesInAnyCase) {
    const Result r = run(game(R"(
COUNT   EQU $30
        .org 0
        jmpf Main
        .org $200
Main:
.loop   inc COUNT
        br .loop
)"),
                         "break main.loop\ncontinue\ndisasm main 2\nx count 1\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // Of the two labels at $0200 the routine's own names it.
    EXPECT_EQ(after(r.out, "break main.loop")[0], "breakpoint 1 at $0200 <Main>") << r.out;
    const auto code = after(r.out, "disasm main 2");
    ASSERT_EQ(code.size(), 2u) << r.out;
    EXPECT_NE(code[1].find("br $0200 <Main>"), std::string::npos) << code[1];
    // The stop comes before the inc has run, so the counter still reads 00.
    EXPECT_EQ(after(r.out, "x count 1")[0].substr(0, 9), "$030: 00 ") << r.out;
}

// ACC is 0, 1 and then 2 on successive arrivals at loop, and a breakpoint stops before the
// instruction there. The third arrival therefore shows acc=$02, while SAVED holds the 2 that work
// stored on the second pass.
TEST_F(Debug, ConditionalBreakpointStopsOnTheThirdPass) {
    const Result r =
        run(game(LOOP_GAME), "break loop if acc == 2\ncontinue\nregs\nx SAVED 1\nbreaks\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(after(r.out, "break loop if acc == 2")[0],
              "breakpoint 1 at $020c <loop> if acc == $2");
    EXPECT_EQ(after(r.out, "regs")[0].substr(0, 19), "pc=$020c  acc=$02  ") << r.out;
    EXPECT_EQ(after(r.out, "x SAVED 1")[0].substr(0, 9), "$030: 02 ") << r.out;
    // The hit count is 1 although loop was reached three times: arrivals where the condition is
    // false are not counted.
    EXPECT_EQ(after(r.out, "breaks")[0], "1  code $020c <loop> if acc == $2  (1 hits)");
}

TEST_F(Debug, WatchpointOnAnSfrCatchesTheIndirectMov) {
    const Result r = run(game(LOOP_GAME),
                         "watch b\ncontinue\nwatch change wram:$10\ncontinue\n"
                         "continue\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto b = after(r.out, "continue");
    ASSERT_EQ(b.size(), 3u) << r.out;
    // R2 holds $02, so the indirect mov writes $102, which is B; the watch has to catch it
    // although the instruction never names the register.
    EXPECT_EQ(b[0], "watchpoint 1: write b $00 -> $a5");
    // The line after the message is the instruction that did the write, at $021d, not the one that
    // would run next.
    EXPECT_NE(b[1].find("$021d"), std::string::npos) << b[1];
    EXPECT_NE(b[1].find("mov #$a5, @r2"), std::string::npos) << b[1];
    // The port's cell, caught through ST VTRBF; the second pass writes B the same again and
    // stops the write watch first.
    const auto w = after(r.out, "continue", 2);
    ASSERT_GE(w.size(), 1u) << r.out;
    // VRMAD2:VRMAD1 is $0010 and ACC is 1 on the first pass, which gives both the cell and the new
    // value.
    EXPECT_EQ(w[0], "watchpoint 2: write wram:$010 $00 -> $01");
    const auto again = after(r.out, "continue", 3);
    ASSERT_GE(again.size(), 1u) << r.out;
    // A plain watch stops on a write even when the value stays the same, here $a5 over $a5.
    EXPECT_EQ(again[0], "watchpoint 1: write b $a5 -> $a5");
}

// From loop at $020c, step runs the 2-byte inc and stops on the call at $020e. The call is 3 bytes
// long, so next must stop at $0211, with work having stored 1 in SAVED on the way.
TEST_F(Debug, NextStepsOverACall) {
    const Result r = run(game(LOOP_GAME), "break loop\ncontinue\nstep\nnext\nx SAVED 1\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(after(r.out, "step")[0].substr(0, 15), "=> $020e       ") << r.out;  // callf work
    EXPECT_EQ(after(r.out, "next")[0].substr(0, 15), "=> $0211       ") << r.out;  // past it
    EXPECT_EQ(after(r.out, "x SAVED 1")[0].substr(0, 9), "$030: 01 ");             // work ran
}

TEST_F(Debug, FinishStopsAfterTheReturn) {
    const Result r = run(game(LOOP_GAME), "break work\ncontinue\nbt\nfinish\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto bt = after(r.out, "bt");
    ASSERT_EQ(bt.size(), 2u) << r.out;
    // The caller's frame shows the return address, $020e + 3 = $0211, which is loop+5; finish then
    // has to stop at that same address.
    EXPECT_NE(bt[1].find("$0211 <loop+5>  (called from $020e"), std::string::npos) << bt[1];
    EXPECT_EQ(after(r.out, "finish")[0].substr(0, 15), "=> $0211       ") << r.out;
}

// Breakpoint numbers follow the order of creation: 1 is the firmware exit, 2 the interrupt. Number
// 2 is deleted before continue, since the game waits for a second interrupt and would stop there
// instead of reaching the exit.
TEST_F(Debug, FirmwareAndInterruptBreakpointsAndTheExit) {
    const Result r = run(game(IRQ_GAME),
                         "break fw exit\nbreak irq base\nrun 200\ncounters\n"
                         "delete 2\ncontinue\nstep\n");
    EXPECT_EQ(r.status, 1) << r.out;  // the step after the exit
    const auto irq = after(r.out, "run 200");
    ASSERT_EQ(irq.size(), 2u) << r.out;
    EXPECT_EQ(irq[0], "breakpoint 2: interrupt $1b (base) entered");
    // The stop is at the vector itself, before its jmpf base has run.
    EXPECT_EQ(irq[1].substr(0, 8), "=> $001b");
    // The run was asked for 200 ticks but the breakpoint cut it short at 50.
    EXPECT_EQ(after(r.out, "counters")[0].substr(0, 9), "ticks 50 ") << r.out;
    const auto fw = after(r.out, "continue");
    ASSERT_EQ(fw.size(), 2u) << r.out;
    // $0208 is the clr1 ext, 0 that starts the exit, not the jmpf behind it at $020a.
    EXPECT_EQ(fw[0], "breakpoint 1: firmware call $01f0 (exit) from $0208");
    EXPECT_EQ(fw[1], "the game has exited");
    EXPECT_EQ(after(r.out, "step")[0], "error: the game has exited; load it or a state again");
}

// The state is saved at the second stop in work. Counters 1 and 3 must agree because loading
// returns to that moment, and counters 2 and 4 because the same continue from there must take the
// same path to the third stop.
TEST_F(Debug, StateSavedInsideLoadsBackToTheSamePlace) {
    const std::string g = game(LOOP_GAME);
    const std::string st = path("s.state");
    const Result r = run(g, "break work\ncontinue\ncontinue\nsave-state " + st +
                                "\ncounters\ncontinue\ncounters\nload-state " + st +
                                "\ncounters\nregs\ncontinue\ncounters\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(after(r.out, "counters", 1), after(r.out, "counters", 3)) << r.out;
    EXPECT_EQ(after(r.out, "counters", 2), after(r.out, "counters", 4)) << r.out;
    EXPECT_EQ(after(r.out, "regs")[0].substr(0, 19), "pc=$021b  acc=$02  ") << r.out;
    // The same state as a start, in a new session.
    const Result again = run("--load-state " + st, "regs\n");
    EXPECT_EQ(again.status, 0) << again.out;
    // The new session is given no game, so the state alone has to be enough to start from.
    EXPECT_EQ(after(again.out, "regs"), after(r.out, "regs"));
}

TEST_F(Debug, FaultsAreOneLineAndTheSessionGoesOn) {
    struct Case {
        const char* command;
        const char* error;
    };
    // Commands must differ from one another, because each one's output is looked up by its text.
    // The flash dump starts 16 bytes before the end and asks for 32, so it crosses the limit.
    const Case cases[] = {
        {"frobnicate", "error: unknown command \"frobnicate\" (help lists them)"},
        {"break nosuch", "error: no symbol or register \"nosuch\""},
        {"break $12345", "error: code address $12345 is past $ffff"},
        {"break loop if acc = 2", "error: no operator in \"acc=2\" (== != < <= > >=)"},
        {"x ram1:$100", "error: address $100 is outside ram1 ($0-$ff)"},
        {"x bank:$10",
         "error: no memory called \"bank\" (data ram0 ram1 sfr xram0 xram1 xram2 "
         "wram flash rom)"},
        {"x flash:$1fff0 32", "error: the dump runs past the end of flash ($1ffff)"},
        {"watch flash:$10",
         "error: flash and program memory are not in the data space; they "
         "cannot be watched"},
        {"set acc = 300", "error: a byte takes -128 to 255"},
        {"step 0", "error: a count starts at 1"},
        {"delete 9", "error: no breakpoint 9"},
        {"load-state /nonexistent", "error: /nonexistent: state not loaded"},
        {"symbols /nonexistent", "error: /nonexistent: No such file or directory"},
        {"run", "error: usage: run N [ticks]"},
    };
    std::string script;
    for (const Case& c : cases) script += std::string(c.command) + "\n";
    // Two valid commands after the faults show that the session is still usable. The expected
    // pc=$0000 also shows that none of the refused commands moved the program.
    script += "set acc = $2a\nregs\n";
    const Result r = run(game(LOOP_GAME), script);
    EXPECT_EQ(r.status, 1);
    for (const Case& c : cases) {
        // An empty answer becomes an empty string, which fails the comparison below instead of
        // calling back() on nothing.
        const auto out = after(r.out, c.command);
        // The state loader also says why on its own line.
        const std::string last = out.empty() ? "" : out.back();
        EXPECT_EQ(last, c.error) << c.command << "\n" << r.out;
    }
    EXPECT_EQ(after(r.out, "regs")[0].substr(0, 19), "pc=$0000  acc=$2a  ") << r.out;
}

TEST_F(Debug, FixedClockForTheReset) {
    const std::string g = game(LOOP_GAME);
    const Result r = run("--clock \"2025-03-07 14:05:09\" " + g, "x ram0:$10 6\n");
    // Six bytes are read: two for the year, then month, day, hour and minute. In BCD the hex dump
    // shows the decimal digits directly, so 14 there means 14 o'clock.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(after(r.out, "x ram0:$10 6")[0].substr(0, 28), "ram0:$010: 20 25 03 07 14 05")
        << r.out;  // the system variables in BCD
    // A day that its month does not have is a command-line error with status 2, not a date rolled
    // over into the next month.
    const Result bad = run("--clock 2025-02-30 " + g, "");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("--clock takes a valid"), std::string::npos) << bad.out;
}

// The worked session in docs/debugger.md, run on the demo the build assembled: its commands
// give the output the document shows.
TEST_F(Debug, TheDocumentedSessionOnTheDemo) {
    // The document is the source of both the script and the expected output, so changing what the
    // debugger prints means changing the transcript there too.
    const std::string doc = text_of(fs::path(VMU_SOURCE_DIR) / "docs" / "debugger.md");
    const size_t at = doc.find("## A worked session");
    ASSERT_NE(at, std::string::npos);
    std::string script, want;
    bool transcript = false;
    // The scan goes from the heading to the end of the document, so a later block indented by four
    // spaces would be taken as part of the transcript.
    for (const std::string& l : lines_of(doc.substr(at))) {
        if (l.rfind("    ", 0) != 0) continue;
        const std::string t = l.substr(4);
        // The shell command that starts the debugger, and its continuation line with a deeper
        // indent, are not debugger output and are left out.
        if (t.rfind("build/vmu-debug", 0) == 0 || t.rfind("    build/", 0) == 0) continue;
        // A prompt line goes into the script without its prompt and, below, into the expected text
        // with it, because the debugger echoes what it reads.
        if (t.rfind("(vmu) ", 0) == 0) script += t.substr(6) + "\n";
        transcript = true;
        want += t + "\n";
    }
    ASSERT_TRUE(transcript);
    const std::string rom = std::string(VMU_RUN_DIR) + "/roms/snake.vms";
    const std::string lst = std::string(VMU_BINARY_DIR) + "/demo/snake.lst";
    const Result r = run("--clock \"2025-03-07 14:05:09\" --symbols " + lst + " " + rom, script);
    std::string got = r.out;
    const std::string shown = "build/run/roms/snake.vms";
    // Output holds this build's own path while the document shows a fixed one. Each search
    // restarts from the front, so the loop ends only as long as the shown path does not contain
    // the real one.
    for (size_t p; (p = got.find(rom)) != std::string::npos;) got.replace(p, rom.size(), shown);
    EXPECT_EQ(got, want);
}

TEST_F(Debug, HelpListsEveryCommand) {
    const Result r = run("", "help\nstep\n");
    EXPECT_EQ(r.status, 1);  // nothing loaded to step
    const std::string help = r.out;
    // Each name is looked for right after a newline, so it must open a line of the help and not
    // just be mentioned in one. The trailing space in some names keeps apart those that share a
    // beginning, such as break and breaks.
    for (const char* c :
         {"break ",     "break fw", "break irq", "watch ",   "delete ",  "breaks",
          "step ",      "next ",    "finish",    "continue", "run ",     "regs",
          "timers",     "irq",      "counters",  "x ",       "disasm",   "lcd",
          "bt",         "set ",     "key ",      "load ",    "symbols ", "save-state",
          "load-state", "source ",  "echo ",     "help",     "quit"})
        EXPECT_NE(help.find(std::string("\n") + c), std::string::npos) << c;
    EXPECT_EQ(after(r.out, "step")[0], "error: no game loaded");
}

}  // namespace
