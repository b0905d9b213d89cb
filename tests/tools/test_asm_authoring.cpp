// What authors run into: macros and names used before their definition, a byte written twice,
// messages in the form editors read, suggestions, and the command line's --pad, -D, -M, --sym,
// --compat and --version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "asm.h"
#include "tempdir.h"

namespace {

// Collects up to n bytes of the image, starting at from, as ints that compare directly with the
// expected lists. The loop also stops at the image's end, so a short image, or the empty one a
// failed assembly gives, yields a shorter vector and a failed comparison instead of a read out of
// bounds.
std::vector<int> head(const AsmResult& r, size_t n, size_t from = 0) {
    std::vector<int> v;
    for (size_t k = from; k < from + n && k < r.image.size(); k++) v.push_back(r.image[k]);
    return v;
}

TEST(AsmAuthoring, MacrosNamesAndEquatesMayComeLater) {
    struct Case {
        const char* what;
        const char* src;
        std::vector<int> bytes;
    };
    // In the first case Clear 3 becomes 23 00 03, so after is 3 and <after gives the fourth byte;
    // the call also matches clear across letter case. In the second, x% has to be a new label in
    // each expansion, or the second outer would define it twice; each br targets itself, hence 01
    // FE. In the third, mov takes 0-2 and nop 3, so top is 4 and lim is 3.
    const Case cases[] = {
        {"a macro called before its definition, its address counted right",
         "  Clear 3\nafter: .byte <after\n%macro clear n\n  mov #n, acc\n%end\n",
         {0x23, 0x00, 3, 3}},
        {"a label of a macro defined later, and a call inside a macro defined earlier",
         "%macro outer\n  inner\n%end\n  outer\n  outer\n%macro inner\nx%: br x%\n%end\n",
         {0x01, 0xFE, 0x01, 0xFE}},
        {"an equate through a later equate and a later label",
         "  mov #lim, b\nlim = top - 1\n  nop\ntop:\n",
         {0x23, 0x02, 3, 0}},
    };
    for (const Case& c : cases) {
        const AsmResult r = assemble_text(c.src);
        // The streamed text is evaluated only when the assertion fails, so errors[0] is not
        // touched on a good run, where the list is empty.
        ASSERT_TRUE(r.ok) << c.what << ": " << r.errors[0];
        EXPECT_EQ(head(r, c.bytes.size()), c.bytes) << c.what;
    }
}

TEST_F(TempDir, MacroLibraryIncludedAtTheEnd) {
    // Calls far past the error limit before the library: none of them is an error.
    std::string src;
    // 150 calls are more than the 100 errors after which assembly stops, so reporting unknown
    // names before the library is read would end the run early. Each call writes one byte, its own
    // number.
    for (int i = 0; i < 150; i++) src += "  Put " + std::to_string(i) + "\n";
    src += ".include \"lib.i\"\n";
    put("lib.i", "%macro put v\n  .byte v\n%end\n");
    const AsmResult r = assemble_file(put("main.s", src));
    ASSERT_TRUE(r.ok) << r.errors[0];
    // Call i lands at address i, so 148 and 149 are the last two bytes written and the 0 after
    // them is padding.
    EXPECT_EQ(head(r, 3, 148), (std::vector<int>{148, 149, 0}));
    // The inputs are expected with the main file first, then the include, each with its folder in
    // front.
    EXPECT_EQ(r.inputs, (std::vector<std::string>{dir + "/main.s", dir + "/lib.i"}));
}

TEST(AsmAuthoring, MessagesNameWhatIsNear) {
    struct Case {
        const char* src;
        const char* error;  // the whole first error
    };
    // Whole messages are compared, so the cases also fix when no suggestion is made: xyzzy and qq
    // have no near name and end without one. A suggestion shows the name as it was defined
    // (p_draw_background), while the quoted word keeps the author's spelling.
    const Case cases[] = {
        {"  xyzzy\n", "<source>:1:3: error: unknown instruction 'xyzzy'"},
        {"%macro p_draw_background\n%end\n  P_Draw_Backgrund\n",
         "<source>:3:3: error: unknown instruction 'P_Draw_Backgrund'; did you mean "
         "'p_draw_background'?"},
        {"  Movv #1, acc\n",
         "<source>:1:3: error: unknown instruction 'Movv'; did you mean 'mov'?"},
        {"counter = 1\n  inc countr\n",
         "<source>:2:7: error: unknown name 'countr'; did you mean 'counter'?"},
        {"draw:\n.loop: nop\n  br .lop\n",
         "<source>:3:6: error: unknown local label '.lop' (under 'draw'); did you mean "
         "'draw.loop'?"},
        {"  ld qq\n", "<source>:1:6: error: unknown name 'qq'"},
        {".wrod 1\n", "<source>:1:1: error: unknown directive '.wrod'; did you mean '.word'?"},
        {"x = y\ny = z + 1\nz = x\n", "<source>:1:5: error: circular definition: x -> y -> z -> x"},
    };
    for (const Case& c : cases) {
        const AsmResult r = assemble_text(c.src);
        ASSERT_FALSE(r.errors.empty()) << c.src;
        EXPECT_EQ(r.errors[0], c.error) << c.src;
    }
}

TEST(AsmAuthoring, AByteWrittenTwiceIsOneMessageAndAssemblyGoesOn) {
    // Three lines run over the bytes of lines 2 and 3; after them the addresses are right:
    // one error for the run, one more only for the later overlap, none else. The first byte
    // stays, so its writer is named.
    const char* src =
        ".org $10\n"
        "first: .byte 1, 2, 3\n"
        "  .byte 4, 5\n"
        ".org $10\n"
        "  .byte 9\n"
        "  .word $0a0b\n"
        "  .byte 6, 7\n"
        "  ld after\n"  // $16: past the old bytes, no error
        "after: .byte 8\n"
        ".org $12\n"
        "  nop\n";
    AsmResult r = assemble_text(src);
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "<source>:5:3: error: overwrites $0010, already written by the line "
                            "at <source>:2 ($0010-$0014, 5 bytes)",
                            "<source>:11:3: error: overwrites $0012, already written by the line "
                            "at <source>:2"}));
    EXPECT_TRUE(r.image.empty());
    // With --compat the later bytes win, with a warning each run, and the code after them
    // lands where it belongs.
    AsmOptions compat;
    compat.compat = true;
    r = assemble_text(src, "<source>", compat);
    ASSERT_TRUE(r.ok) << r.errors[0];
    // The word puts 0b at $11 and 0a at $12, and the nop then replaces that 0a with 0. The ld
    // occupies $15-$16, so after is $17, which is its operand byte.
    EXPECT_EQ(head(r, 8, 0x10), (std::vector<int>{9, 0x0b, 0, 6, 7, 0x02, 0x17, 8}));
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0],
              "<source>:5:3: warning: overwrites $0010, already written by the line at "
              "<source>:2; the later byte is kept (--compat) ($0010-$0014, 5 bytes)");
}

TEST(AsmAuthoring, CompatTakesACallOutOfItsPage) {
    const char* src = ".org $ffe\n  call $0234\n";
    AsmResult r = assemble_text(src);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.errors[0].find("not in the 4 KiB page"), std::string::npos);
    AsmOptions compat;
    compat.compat = true;
    r = assemble_text(src, "<source>", compat);
    ASSERT_TRUE(r.ok) << r.errors[0];
    // The call fills $ffe-$fff, so the next instruction is at $1000 and supplies the top four
    // address bits. Only the low 12 bits of $0234 are encoded: $2 goes into opcode 0A and $34
    // follows, which the CPU takes as $1234.
    EXPECT_EQ(head(r, 2, 0xFFE), (std::vector<int>{0x0A, 0x34}));  // $1234 in $1000-$1fff
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("; it goes to $1234 (--compat)"), std::string::npos)
        << r.warnings[0];
}

TEST(AsmAuthoring, PadAndDefines) {
    AsmOptions o;
    o.pad = 0;
    EXPECT_EQ(assemble_text(".byte 1, 2\n", "<source>", o).image.size(), 2u);
    // The pad is a minimum size, not a limit: two bytes grow to 2000, while a byte at address 2100
    // gives 2101.
    o.pad = 2000;
    EXPECT_EQ(assemble_text(".byte 1, 2\n", "<source>", o).image.size(), 2000u);
    EXPECT_EQ(assemble_text(".org 2100\n.byte 1\n", "<source>", o).image.size(), 2101u);
    EXPECT_EQ(assemble_text(".byte 1\n").image.size(), size_t(ASM_MIN_IMAGE));  // the default
    o = AsmOptions{};
    o.defines = {{"LEVEL", 3}, {"Debug", 1}};
    AsmResult r = assemble_text(".byte LEVEL, Debug\n", "<source>", o);
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(head(r, 2), (std::vector<int>{3, 1}));
    r = assemble_text("LEVEL = 4\n", "<source>", o);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.errors[0], "<source>:1:1: error: duplicate label 'LEVEL' (first defined at -D)");
    o.defines = {{"acc", 3}};
    EXPECT_TRUE(assemble_text("nop\n", "<source>", o).ok);  // as an equate may
    // Unlike a register name, an instruction name is refused, even though the source never uses
    // it. The message has no file or line, since the definition came from the options.
    o.defines = {{"ld", 3}};
    EXPECT_EQ(assemble_text("nop\n", "<source>", o).errors[0],
              "vmu-asm: error: -D ld: 'ld' is an instruction name");
}

// The source lines a debugger steps by: each line that wrote bytes, where and how many.
TEST_F(TempDir, LinesThatWroteBytes) {
    put("lib.s", "\n  nop\n");
    struct Case {
        const char* what;
        const char* src;
        std::vector<std::string> lines;  // "ADDR+BYTES FILE:LINE"
    };
    // In the first case $10 is 16 and mov takes three bytes, so the data starts at 19. In the
    // macro case each call to two is one entry of two bytes, with inc acc's two between them,
    // giving addresses 0, 2 and 4.
    const Case cases[] = {
        {"instructions and data; blank, comment, equate and .org lines write none",
         "; hi\nx = 3\n  .org $10\nstart: mov #x, acc\n\n  .byte 1, 2\n",
         {"16+3 g.s:4", "19+2 g.s:6"}},
        {"a macro's call is one line of its expansion's bytes; its body's lines are none",
         "%macro two\n  nop\n  nop\n%end\n  two\n  inc acc\n  two\n",
         {"0+2 g.s:5", "2+2 g.s:6", "4+2 g.s:7"}},
        {"an include's lines are the included file's, not the including line",
         "  nop\n  .include \"lib.s\"\n  nop\n",
         {"0+1 g.s:1", "1+1 lib.s:2", "2+1 g.s:3"}},
        {"a macro with nothing in it writes no line",
         "%macro none\n%end\n  none\n  nop\n",
         {"0+1 g.s:4"}},
    };
    for (const Case& c : cases) {
        put("g.s", c.src);
        const AsmResult r = assemble_file(dir + "/g.s");
        ASSERT_TRUE(r.ok) << c.what << ": " << (r.errors.empty() ? "" : r.errors[0]);
        std::vector<std::string> got;
        // Each file name is expected to begin with the test folder and a slash; cutting those off
        // leaves text that doesn't depend on the random folder name.
        for (const AsmLine& l : r.lines)
            got.push_back(std::to_string(l.addr) + "+" + std::to_string(l.bytes) + " " +
                          l.file.substr(dir.size() + 1) + ":" + std::to_string(l.line));
        EXPECT_EQ(got, c.lines) << c.what;
        // The listing ends with them, in the same order.
        EXPECT_NE(r.listing.find("\n; lines\n"), std::string::npos) << c.what;
    }
}

class AsmCli : public TempDir {
  protected:
    // Returns the exit status, or -1 if the shell did not exit normally, and replaces *out with
    // standard output and error together. The arguments go to the shell as they are, so callers
    // must quote paths and any $ themselves.
    int run(const std::string& args, std::string* out) {
        const std::string o = dir + "/out.txt";
        const int st = std::system(
            (std::string(VMU_BINARY_DIR) + "/vmu-asm " + args + " >'" + o + "' 2>&1").c_str());
        *out = read_text(o);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

TEST_F(AsmCli, OptionsForBuildsAndDebuggers) {
    put("regs.i", "top = $30\n");
    const std::string src = put("g.s",
                                ".include \"regs.i\"\n"
                                "start: mov #LEVEL, acc\n"
                                ".loop: br .loop\n"
                                "  .byte top\n");
    std::string out;
    // The single quotes around LEVEL=$2a keep the shell from expanding $2.
    ASSERT_EQ(run("-D 'LEVEL=$2a' --pad none --sym '" + dir + "/g.sym' -M '" + dir + "/g.d' -o '" +
                      dir + "/g.vms' '" + src + "'",
                  &out),
              0)
        << out;
    // The explicit length 6 is needed because the second byte is zero, which would otherwise end
    // the string there. With --pad none nothing follows the six bytes.
    EXPECT_EQ(read_text(dir + "/g.vms"), std::string("\x23\x00\x2a\x01\xfe\x30", 6));
    // Symbols are expected in order of name, not address: LEVEL at $2a comes before start at 0.
    // The local label appears under its full name, start.loop.
    EXPECT_EQ(read_text(dir + "/g.sym"),
              "; vmu-asm symbols\n"
              "0002a  equ    LEVEL\n"
              "00000  label  start\n"
              "00003  label  start.loop\n"
              "00030  equ    top\n"
              // The lines that wrote bytes: an include's own lines are its file's.
              "00000  line   3 " +
                  src + ":2\n00003  line   2 " + src + ":3\n00005  line   1 " + src + ":4\n");
    // The include also gets an empty rule of its own, so make does not stop with an error if that
    // file is later deleted.
    EXPECT_EQ(read_text(dir + "/g.d"),
              dir + "/g.vms: \\\n  " + src + " \\\n  " + dir + "/regs.i\n\n" + dir + "/regs.i:\n");
    // A bare -D LEVEL still defines the name, and options may follow the source. A pad of 4 leaves
    // the six bytes uncut.
    ASSERT_EQ(run("--pad 4 -o '" + dir + "/p.vms' '" + src + "' -D LEVEL", &out), 0) << out;
    EXPECT_EQ(read_text(dir + "/p.vms").size(), 6u);

    struct Bad {
        const char* args;
        const char* message;
    };
    const Bad bad[] = {
        {"--pad", "vmu-asm: --pad needs a size or none\n"},
        {"--pad 1x", "vmu-asm: --pad takes a size from 0 to 131072 or none\n"},
        {"--pad 131073", "vmu-asm: --pad takes a size from 0 to 131072 or none\n"},
        {"-D X=zz", "vmu-asm: -D X=zz: 'zz' is not a number\n"},
        {"-M", "vmu-asm: -M needs a file name\n"},
    };
    // The source uses LEVEL, which these runs leave undefined, so finding the option's message at
    // the very start of the output shows that options are checked before assembly.
    for (const Bad& b : bad) {
        EXPECT_EQ(run("'" + src + "' " + b.args, &out), 1) << b.args;
        EXPECT_EQ(out.rfind(b.message, 0), 0u) << b.args << ": " << out;
    }
    EXPECT_EQ(run("--version", &out), 0);
    EXPECT_EQ(out.rfind("vmu-asm ", 0), 0u) << out;
}

}  // namespace
