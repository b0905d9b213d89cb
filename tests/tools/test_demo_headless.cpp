// The demo game through the headless runner, as a player's key script drives it: start, move,
// score, game over, the record in the flash it writes out, and the exit before the tick limit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "asm.h"

namespace {

const std::string HEADLESS = std::string(VMU_BINARY_DIR) + "/vmu-headless";
const std::string ROM = std::string(VMU_RUN_DIR) + "/roms/snake.vms";

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class DemoHeadless : public ::testing::Test {
  protected:
    std::string dir;
    int save_block = 0;

    void SetUp() override {
        if (access(HEADLESS.c_str(), X_OK) != 0) GTEST_SKIP() << HEADLESS << " is not built";
        ASSERT_EQ(access(ROM.c_str(), R_OK), 0) << ROM << " was not built";
        AsmResult src = assemble_file(std::string(VMU_SOURCE_DIR) + "/demo/snake.s");
        ASSERT_TRUE(src.ok);
        save_block = src.symbols["save_block"];
        char t[] = "/tmp/vmudemoXXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Runs the runner; returns its exit status and the last line it printed.
    int run(const std::string& args, std::string* out) {
        const std::string o = dir + "/out";
        const int st = std::system((HEADLESS + " " + args + " >'" + o + "' 2>&1").c_str());
        *out = slurp(o);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

TEST_F(DemoHeadless, KeyScriptPlaysAGameAndSavesTheRecord) {
    std::ofstream(dir + "/keys.txt") << "# start, eat the first food, turn up into the wall\n"
                                        "200 a down\n202 a up\n"
                                        "310 up down\n312 up up\n"
                                        "# on the game over screen: leave\n"
                                        "700 mode down\n702 mode up\n";
    std::string out;
    const int st = run("--ticks 2000 --clock \"2025-03-07 14:05:09\" --input '" + dir +
                           "/keys.txt' --flash-out '" + dir + "/flash.bin' --screenshot '" + dir +
                           "/end.png' '" + ROM + "'",
                       &out);
    ASSERT_EQ(st, 0) << out;
    // The game left through the exit vector at MODE, long before the limit.
    EXPECT_NE(out.find("ticks 700,"), std::string::npos) << out;

    const std::string flash = slurp(dir + "/flash.bin");
    ASSERT_EQ(flash.size(), 0x20000u);
    EXPECT_EQ(flash.substr(save_block, 6), std::string("SNK1\x01\xa4", 6));
    // The rest of the game is untouched.
    const std::string rom = slurp(ROM);
    EXPECT_EQ(flash.substr(0, save_block), rom.substr(0, save_block));

    const std::string png = slurp(dir + "/end.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(DemoHeadless, PlayingTheWrittenFlashKeepsTheRecord) {
    // The flash the runner wrote out is a whole flash image: played again, the game starts
    // with the record, and the same script on it writes the same flash (no second record).
    std::ofstream(dir + "/keys.txt") << "200 a down\n202 a up\n310 up down\n312 up up\n"
                                        "700 mode down\n702 mode up\n";
    std::string out;
    const std::string common = "--clock \"2025-03-07 14:05:09\" --input '" + dir + "/keys.txt' ";
    ASSERT_EQ(run(common + "--flash-out '" + dir + "/one.bin' '" + ROM + "'", &out), 0) << out;
    ASSERT_EQ(run(common + "--flash-out '" + dir + "/two.bin' '" + dir + "/one.bin'", &out), 0)
        << out;
    EXPECT_EQ(slurp(dir + "/two.bin").substr(save_block, 6), std::string("SNK1\x01\xa4", 6));
}

}  // namespace
