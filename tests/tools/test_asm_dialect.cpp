// The community's dialect beside our own syntax: EQU, case, comments, local labels, byte
// selectors, padded strings, .cnop, includes, macros, and where errors point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "asm.h"
#include "tempdir.h"

namespace {

// Assembles src and hands back up to n bytes of the image, starting at offset from. A failed
// assembly is noted without stopping the test, and the loop ends at the image's own end, so a
// short image gives a shorter vector and the caller's comparison fails instead of reading out of
// range.
std::vector<int> bytes(const std::string& src, int n, int from = 0) {
    AsmResult r = assemble_text(src);
    EXPECT_TRUE(r.ok) << src << (r.errors.empty() ? "" : " -> " + r.errors[0]);
    std::vector<int> out;
    for (int i = from; i < from + n && i < static_cast<int>(r.image.size()); i++)
        out.push_back(r.image[i]);
    return out;
}

TEST(Dialect, EquatesInAnyCaseAndRegistersDefinedAgain) {
    AsmResult r = assemble_text(
        "ACC     EQU $100\n"  // as our name says: nothing changes
        "psw     equ $101\n"
        "CY      EQU 7\n"
        "Limit:  Equ last + 1\n"  // a colon, and a name defined further on
        "        BP psw, cy, $\n"
        "        LD Acc\n"
        "        MOV #limit, b\n"
        "last    EQU 9\n"
        "here:\n"
        ".size   equ 2\n"  // a local equate
        "        .byte .size, here.size\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    // Registers are found in any case silently; names of the source are said once each.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "<source>:5:17: warning: 'cy' taken as 'CY' (letter case differs)",
                              "<source>:7:14: warning: 'limit' taken as 'Limit' (letter case "
                              "differs)"}));
    // BP on psw and bit 7 gives $7F $01, and its target $ is the instruction's own start, three
    // bytes back from its end, hence $FD. Limit is last + 1 = 10, though last is set further down.
    // The local equate gives 2 both as .size and as here.size.
    EXPECT_EQ(std::vector<int>(r.image.begin(), r.image.begin() + 10),
              (std::vector<int>{0x7F, 0x01, 0xFD, 0x03, 0x00, 0x23, 0x02, 10, 2, 2}));
    // An equate given its own value again is harmless; another value, or a label, is not.
    EXPECT_EQ(bytes("CY EQU 7\nCY EQU 7\nACC EQU $100\nACC EQU $100\n.byte cy\n", 1),
              std::vector<int>{7});
    // A label at address 0 clashes with an equate of 0 in either order, so equal values do not
    // help a label. The last case is refused too, although both lines would come to 1, because z
    // has no value yet when the second y is met.
    for (const char* twice : {"CY EQU 7\nCY EQU 6\n", "x: nop\nx EQU 0\n", "x EQU 0\nx: nop\n",
                              "y EQU z\ny EQU z\nz EQU 1\n"}) {
        r = assemble_text(twice);
        ASSERT_FALSE(r.ok) << twice;
        EXPECT_NE(r.errors[0].find("duplicate label"), std::string::npos) << r.errors[0];
    }
    // Another value for a register name is taken, everywhere the name stands, and said.
    r = assemble_text("  ld B\nb EQU $7f\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    // This is the operand of the ld, which stands before the equate: $7F here instead of $02 shows
    // that the new value reaches back to earlier lines.
    EXPECT_EQ(r.image[1], 0x7F);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(
        r.warnings[0],
        "<source>:2:1: warning: 'b' is the register at $102; this source makes it $7f, which it "
        "means wherever the name stands");
}

TEST(Dialect, NamesAreFoundInAnyCase) {
    // GoodBye is the nop at 0, so the jump's two address bytes are zero and GOODBYE + 1 is 1.
    // Count is found although it is defined last and in another case.
    EXPECT_EQ(bytes("GoodBye: NOP\n JMPF goodbye\n .BYTE GOODBYE + 1, Count\ncount = 3\n", 6),
              (std::vector<int>{0x00, 0x21, 0x00, 0x00, 0x01, 3}));
    // Names that differ only in case are still two (our own syntax keeps them apart) ...
    EXPECT_EQ(bytes("Start: nop\nstart: nop\n.byte Start, start\n", 2, 2),
              (std::vector<int>{0, 1}));
    // ... and a third spelling of them is not guessed, unless they agree.
    AsmResult r = assemble_text("Start: nop\nstart: nop\n.byte START\n");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.errors[0],
              "<source>:3:7: error: 'START' could be 'Start' or 'start' (names that differ only in "
              "letter case)");
    // X and x are each met in their exact spelling. Complementing twice brings ~~x back to 4,
    // which fits in a byte.
    EXPECT_EQ(bytes("X = 4\nx = 4\n.byte 1, X, x, ~~x\n", 4), (std::vector<int>{1, 4, 4, 4}));
}

TEST(Dialect, StarLinesAreComments) {
    // The open quote must not start a string. The second byte asked for is 0 because the image is
    // padded after the code by default.
    EXPECT_EQ(bytes("* a comment, with 'quotes\n   * also this\n.byte 1 ; end\n", 2),
              (std::vector<int>{1, 0}));
}

TEST(Dialect, LocalLabelsBelongToTheLastGlobalLabel) {
    AsmResult r = assemble_text(
        "first:\n"
        ".loop:  dbnz b, .loop\n"  // with a colon
        "        br .done\n"
        ".done\n"  // alone, without one
        "second: nop\n"
        ".loop   dbnz c, .loop\n"  // the same name under another label, an instruction after
        "        .byte <first.loop, <second.loop\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.symbols["first.loop"], 0);
    EXPECT_EQ(r.symbols["first.done"], 5);
    EXPECT_EQ(r.symbols["second.loop"], 6);
    // The first dbnz ends at 3 and goes back to 0, hence $FD. The br ends at 5, where .done is, so
    // its offset is 0. The nop takes 5, and the second loop at 6 again goes back three bytes. The
    // final two bytes are the addresses of the two loops, 0 and 6.
    EXPECT_EQ(std::vector<int>(r.image.begin(), r.image.begin() + 11),
              (std::vector<int>{0x53, 0x02, 0xFD, 0x01, 0x00, 0x00, 0x53, 0x03, 0xFD, 0, 6}));
    // A local label of another global label, or one never written, is an error.
    r = assemble_text("one:\n.x: nop\ntwo:\n  br .x\n");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "<source>:4:6: error: unknown local label '.x' (under 'two')");
    r = assemble_text("  br .x\n");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0],
              "<source>:1:6: error: unknown local label '.x' (no global label before it)");
    // A word after .name that is no instruction leaves .name a directive.
    r = assemble_text(".bogus 1\n");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "<source>:1:1: error: unknown directive '.bogus'");
}

TEST(Dialect, LowAndHighByte) {
    EXPECT_EQ(
        bytes(".org $1234\ntitle1: mov #<title1, acc\n mov #>title1, b\n"
              " mov #>(65536-5464), c\n .byte <$1fe+1, <($1ff+1), >-1\n",
              12, 0x1234),
        (std::vector<int>{0x23, 0x00, 0x34, 0x23, 0x02, 0x12, 0x23, 0x03, 0xEA, 0xFF, 0x00, 0xFF}));
    AsmResult r = assemble_text(".byte <$ff + 1\n");  // '<' binds as tightly as '-'
    ASSERT_FALSE(r.ok);
    // The sum is (<$ff) + 1 = $100. Had '<' covered the whole sum, the low byte of $100 would be 0
    // and would fit.
    EXPECT_NE(r.errors[0].find("byte value $100 does not fit"), std::string::npos);
}

TEST(Dialect, PaddedStrings) {
    AsmResult r = assemble_text(
        ".text 8 \"GAME\"\n"
        ".string 4 \"ab\"\n"
        ".TEXT 3, \"xyz\"\n"
        ".text \"q\"\n"
        ".string 2 \"long\"\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    // The fields take 8 + 4 + 3 + 1 + 2 = 18 bytes: .text fills up with spaces, .string with
    // zeros. The length is passed to the expected string because it would otherwise end at the
    // first zero byte.
    EXPECT_EQ(std::string(r.image.begin(), r.image.begin() + 18),
              std::string("GAME    ab\0\0xyzqlo", 18));
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "<source>:5:11: warning: string of 4 bytes cut to 2");
    // The width decides where the bytes after the string go, so n has to be known by the time the
    // line is read.
    r = assemble_text(".text n \"a\"\nn = 3\n");
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.errors[0].find("must not depend on names defined further on"), std::string::npos);
}

TEST(Dialect, CnopAlignsWithAnOffset) {
    // From 1, the next multiple of 16 is 16, so x is there. Its byte leaves the address at 17, and
    // the next address that is 2 past a multiple of 8 is 18. An alignment of 1 then adds nothing,
    // so y stays at 18.
    AsmResult r = assemble_text(".byte 1\n.cnop 0, 16\nx: .byte 2\n.cnop 2, 8\ny: .cnop 0, 1\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.symbols["x"], 16);
    EXPECT_EQ(r.symbols["y"], 18);
    EXPECT_EQ(r.image[1], 0);
    EXPECT_EQ(r.image[16], 2);
    // Refused are an alignment of zero, an offset not below the alignment, a missing alignment,
    // and an alignment that is defined further on.
    for (const char* bad : {".cnop 0, 0\n", ".cnop 8, 8\n", ".cnop 1\n", ".cnop 0, a\na:\n"})
        EXPECT_FALSE(assemble_text(bad).ok) << bad;
}

class DialectFiles : public TempDir {
  protected:
    // The base SetUp comes first because the paths are built on dir. The single quotes keep a path
    // with spaces in one piece for the shell.
    void SetUp() override {
        TempDir::SetUp();
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/Inc' '" + dir + "/lib'").c_str()), 0);
    }
};

TEST_F(DialectFiles, IncludesWithoutASpaceInOtherCaseAndFromFolders) {
    put("Inc/Regs.I", "VALUE EQU 7\n");
    put("lib/more.s", ".byte 8\n");
    const std::string main =
        put("main.s", ".include\"inc/regs.i\"\n.byte value\n.include \"more.s\"\n");
    // The folder list is what lets more.s be found, since it lies in lib and not beside main.s.
    AsmResult r = assemble_file(main, AsmOptions{{dir + "/lib"}});
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.image[0], 7);
    EXPECT_EQ(r.image[1], 8);
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[1],
              main + ":2:7: warning: 'value' taken as 'VALUE' (letter case differs)");
    EXPECT_EQ(r.warnings[0], main + ":1:9: warning: 'inc/regs.i' taken as '" + dir +
                                 "/Inc/Regs.I' (letter case differs)");
    // Without the folder the name is looked for beside the source only.
    r = assemble_file(main);
    // One error and no more: Inc/Regs.I is still found by its other spelling, so value is still
    // defined and just the third line fails.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0],
              main + ":3:10: error: cannot open '" + dir + "/more.s': No such file or directory");
}

TEST_F(DialectFiles, NestedIncludeNamedFromTheMainFolder) {
    put("lib/a.s", ".include \"lib/b.s\"\n");  // not lib/lib/b.s: from the main source
    put("lib/b.s", ".byte 9\n");
    AsmResult r = assemble_file(put("main.s", ".include \"lib/a.s\"\n"));
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.image[0], 9);
}

TEST_F(DialectFiles, IncludeCycleThroughAnotherCase) {
    put("a.s", ".include \"B.S\"\n");
    put("b.s", ".include \"A.s\"\n");
    AsmResult r = assemble_file(dir + "/a.s");
    ASSERT_EQ(r.errors.size(), 1u);
    // Neither include is spelled like the file it reaches, so the check has to compare the files
    // found, not the names as written. The message gives the name on disk, a.s, and points at the
    // include that closes the circle.
    EXPECT_EQ(r.errors[0],
              dir + "/b.s:1:10: error: include cycle: '" + dir + "/a.s' is already being read");
}

TEST(Dialect, MacrosWithNamedArgumentsAndUniqueLabels) {
    AsmResult r = assemble_text(
        "%macro Wait count\n"
        "        mov #count, b\n"
        "again%: dbnz b, again%\n"  // unique to each expansion
        "%end\n"
        "%MACRO STORE %val, %where  ; a comment\n"
        "        mov #%val, %where\n"  // "where" alone is no parameter here
        "        wait 2\n"             // a macro inside a macro
        "%end\n"
        "start:  wait 3\n"
        "        Store 'b', c\n"
        ".after  br .after\n");  // local labels still belong to start
    ASSERT_TRUE(r.ok) << r.errors[0];
    // Wait 3 fills 0 to 5. Store puts its own mov at 6, then its inner wait 2 fills 9 to 14. The
    // br at 15 jumps to itself, two bytes back from its end, hence $FE.
    EXPECT_EQ(std::vector<int>(r.image.begin(), r.image.begin() + 17),
              (std::vector<int>{0x23, 0x02, 3, 0x53, 0x02, 0xFD, 0x23, 0x03, 'b', 0x23, 0x02, 2,
                                0x53, 0x02, 0xFD, 0x01, 0xFE}));
    // The number counts expansions in the order they start: wait 3 is 1, Store is 2 and the wait
    // inside it is 3, so there is no again%2. These labels stand between start and .after, yet
    // .after still belongs to start.
    EXPECT_EQ(r.symbols["again%1"], 3);
    EXPECT_EQ(r.symbols["again%3"], 12);
    EXPECT_EQ(r.symbols["start.after"], 15);
    // The listing shows expanded lines after a '+', with the argument already put in place of
    // count.
    EXPECT_NE(r.listing.find("+         mov #3, b"), std::string::npos) << r.listing;
}

TEST(Dialect, MacroErrors) {
    struct Case {
        const char* src;
        const char* error;  // the whole first error
    };
    const Case cases[] = {
        {"%macro two a, b\n nop\n%end\n  two 1\n",
         "<source>:4:3: error: macro 'two' takes 2 arguments, given 1"},
        {"%macro one a\n%end\n  ONE\n",
         "<source>:3:3: error: macro 'one' takes 1 argument, given 0"},
        {"%macro bad\n  ld nowhere\n%end\n  nop\n  bad\n",
         "<source>:2:6: error: unknown name 'nowhere' (in macro 'bad', called at <source>:5)"},
        {"%macro self\n  self\n%end\n  self\n",
         "<source>:2:3: error: macros nested more than 32 deep (a macro that calls itself?) (in "
         "macro 'self', called at <source>:2)"},
        {"%macro open\n nop\n",
         "<source>:1:1: error: macro 'open' has no %end before the end of the file"},
        {"  nop\n%end\n", "<source>:2:1: error: %end without a %macro"},
        {"%macro m\n%end\n%macro M\n%end\n",
         "<source>:3:1: error: macro 'M' already defined at <source>:1"},
        {"%macro ld\n%end\n", "<source>:1:1: error: 'ld' is an instruction name"},
        {"%macro m a a\n%end\n", "<source>:1:1: error: macro parameter 'a' given twice"},
    };
    // A source may give more errors than one; just the first is compared, so later ones can change
    // without breaking a case.
    for (const Case& c : cases) {
        AsmResult r = assemble_text(c.src);
        EXPECT_FALSE(r.ok) << c.src;
        ASSERT_FALSE(r.errors.empty()) << c.src;
        EXPECT_EQ(r.errors[0], c.error) << c.src;
    }
}

TEST(Dialect, ErrorsShowTheLineAndColumn) {
    // Assembly goes on after a bad line, so one run reports three errors, and contexts holds one
    // entry for each error at the same index.
    AsmResult r = assemble_text("start:\n\tmov  #300, acc\n  ld (1 + ) ; x\n  bogus\n");
    ASSERT_EQ(r.errors.size(), 3u);
    ASSERT_EQ(r.contexts.size(), 3u);
    EXPECT_EQ(r.errors[0], "<source>:2:8: error: immediate $12c does not fit in 8 bits");
    // A tab counts as one column, which puts 300 at column 8. The caret line repeats the tab of
    // the source line, so the caret stands under the number at whatever width a terminal gives
    // tabs.
    EXPECT_EQ(r.contexts[0], "    \tmov  #300, acc\n    \t      ^");
    EXPECT_EQ(r.errors[1], "<source>:3:11: error: unexpected ')' in expression");
    EXPECT_EQ(r.contexts[1], "      ld (1 + ) ; x\n              ^");
    EXPECT_EQ(r.errors[2], "<source>:4:3: error: unknown instruction 'bogus'");
}

}  // namespace
