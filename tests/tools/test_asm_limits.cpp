// What one pass may walk: a file included many times at each level of a chain of includes, or a
// macro calling another twice at each level, grows without end; it stops at a cap with one error.
#include <gtest/gtest.h>

#include <string>

#include "asm.h"
#include "tempdir.h"

namespace {

class AsmLimits : public TempDir {};

TEST_F(AsmLimits, IncludesPastTheByteCapStopWithTheChain) {
    // main.s includes l1.i 64 times, l1.i includes l2.i 64 times, ... : 64^5 copies of l5.i.
    std::string main;
    for (int k = 0; k < 64; k++) main += ".include \"l1.i\"\n";
    const std::string top = put("main.s", main);
    for (int level = 1; level <= 5; level++) {
        std::string text = "; level " + std::to_string(level) + "\n";
        for (int k = 0; k < 64 && level < 5; k++)
            text += ".include \"l" + std::to_string(level + 1) + ".i\"\n";
        for (int k = 0; k < 20; k++) text += "; a comment line that only takes room, and bytes\n";
        put("l" + std::to_string(level) + ".i", text);
    }
    const AsmResult r = assemble_file(top);
    ASSERT_EQ(r.errors.size(), 1u);
    const std::string chain = top + " > " + dir + "/l1.i > " + dir + "/l2.i > " + dir + "/l3.i";
    EXPECT_NE(r.errors[0].find("error: includes bring in more than 8 MiB in one pass (a file "
                               "included over and over?): " +
                               chain),
              std::string::npos)
        << r.errors[0];
}

TEST_F(AsmLimits, ManyIncludesUnderTheCapAssemble) {
    // 1000 uses of a small file: far below the cap.
    put("one.i", "        nop\n");
    std::string main;
    for (int k = 0; k < 1000; k++) main += ".include \"one.i\"\n";
    const AsmResult r = assemble_file(put("main.s", main));
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.image[999], 0x00);  // nop
}

TEST(AsmMacroLimits, MacrosDoublingAtEachLevelStopAtTheLineCap) {
    // m0 calls m1 twice, m1 calls m2 twice, ...: 2^26 comment lines, none of them bytes.
    std::string src;
    for (int i = 0; i < 26; i++)
        src += "%macro m" + std::to_string(i) + "\n  m" + std::to_string(i + 1) + "\n  m" +
               std::to_string(i + 1) + "\n%end\n";
    src += "%macro m26\n  ; nothing\n%end\n  m0\n";
    const AsmResult r = assemble_text(src);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("error: more than 1048576 lines to assemble in one pass"),
              std::string::npos)
        << r.errors[0];
}

TEST(AsmMacroLimits, AMacroCallingItselfTwiceIsOneError) {
    // Each level's second call used to run again below the first's failure: 2^32 lines.
    const AsmResult r = assemble_text("%macro twice\n  twice\n  twice\n%end\n  twice\n  nop\n");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0],
              "<source>:2:3: error: macros nested more than 32 deep (a macro that calls itself?) "
              "(in macro 'twice', called at <source>:2)");
}

}  // namespace
