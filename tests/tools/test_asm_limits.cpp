// The bytes includes may bring in: a file included many times at each level of a chain of
// includes grows without end; it stops at a cap with one error naming the chain.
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

}  // namespace
