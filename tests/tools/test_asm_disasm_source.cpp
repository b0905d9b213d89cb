// vmu-disasm's source of a whole image assembles back to the same bytes: every game of ours,
// images of random bytes, and a game laid out with its header; and the command itself.
// readdir on a 32-bit target fails on file systems with 64-bit directory cookies otherwise.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <sstream>

#include "asm.h"
#include "source.h"
#include "tempdir.h"

namespace {

// The image again from the disassembler's text, with nothing padded.
void round_trip(const std::vector<uint8_t>& img, const std::string& what) {
    const std::string text = disassemble_image(img.data(), img.size(), what);
    AsmOptions o;
    o.pad = 0;
    const AsmResult r = assemble_text(text, what + ".s", o);
    ASSERT_TRUE(r.ok) << what << ": " << r.errors[0];
    ASSERT_EQ(r.image.size(), img.size()) << what;
    for (size_t k = 0; k < img.size(); k++)
        ASSERT_EQ(r.image[k], img[k]) << what << " at $" << std::hex << k;
}

std::vector<std::string> our_sources() {
    const std::string src = VMU_SOURCE_DIR;
    std::vector<std::string> out = {src + "/demo/snake.s", src + "/tests/web/counter.s",
                                    src + "/tests/games/dialect/ship.s"};
    DIR* d = opendir((src + "/tests/games").c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string n = e->d_name;
        if (n.size() > 2 && n.compare(n.size() - 2, 2, ".s") == 0)
            out.push_back(src + "/tests/games/" + n);
    }
    if (d) closedir(d);
    return out;
}

TEST(DisasmSource, EveryGameOfOursComesBackByteForByte) {
    size_t done = 0;
    for (const std::string& path : our_sources()) {
        const AsmResult g = assemble_file(path);
        if (!g.ok && g.errors[0].find("without picture support") != std::string::npos) continue;
        ASSERT_TRUE(g.ok) << path << ": " << g.errors[0];
        round_trip(g.image, path);
        done++;
    }
    EXPECT_GE(done, 12u);
}

TEST(DisasmSource, RandomImagesComeBackByteForByte) {
    std::mt19937 rng(20261225);
    for (int n = 0; n < 12; n++) {
        // Short images, a whole bare game's worth, and up to the whole flash.
        const size_t size = n < 5   ? 1 + rng() % 1200
                            : n < 9 ? 1152 + rng() % 0x10000
                                    : 0x10000 + rng() % 0x10001;
        std::vector<uint8_t> img(size);
        for (uint8_t& b : img) b = static_cast<uint8_t>(rng());
        if (n % 3 == 0)  // long runs of one value among the noise
            for (size_t k = size / 4; k < size / 2; k++) img[k] = 0xFF;
        round_trip(img, "random" + std::to_string(n));
    }
}

TEST(DisasmSource, LabelsDataAndAGamesHeader) {
    const AsmResult g = assemble_text(
        "        .org 0\n"
        "        jmpf start\n"
        "        .org $200\n"
        "        .text 16 \"MENU \\\"Q\\\"\"\n"
        "        .text 32 \"A LONGER TEXT\"\n"
        "        .string 16 \"US\"\n"
        "        .word 1, 10, 0, 0, 0, 0\n"
        "        .fill 20\n"
        "        .word $f000, $ffff, $0f00, $00f0, $000f, $0123, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
        "        .fill 512, $12\n"
        "start:  call work\n"
        "loop:   bnz loop\n"
        "        br start\n"
        "table:  .byte 1, 2, 3\n"
        "work:   mov #<table, trl\n"
        "        ret\n");
    ASSERT_TRUE(g.ok) << g.errors[0];
    const std::string text = disassemble_image(g.image.data(), g.image.size(), "game.vms");
    for (const char* want :
         {"        .text 16 \"MENU \\\"Q\\\"\"", "        .text 32 \"A LONGER TEXT\"",
          "        .string 16 \"US\"", ".word $0001           ; icons", "; icon frame 1",
          "sub_0489:\n        mov #$86, trl\n        ret", "l_0480:\n        call sub_0489",
          "l_0482:\n        bnz l_0482\n        br l_0480\n        .byte $01, $02, $03",
          "        jmpf l_0480"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text.substr(0, 600);
    round_trip(g.image, "game");
}

class DisasmCli : public TempDir {
  protected:
    int run(const std::string& args, std::string* out) {
        const std::string o = dir + "/out.txt";
        const int st = std::system(
            (std::string(VMU_BINARY_DIR) + "/vmu-disasm " + args + " >'" + o + "' 2>&1").c_str());
        std::ifstream f(o);
        std::stringstream ss;
        ss << f.rdbuf();
        *out = ss.str();
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

TEST_F(DisasmCli, WritesTheSourceOrSaysWhyNot) {
    const std::string game = put("g.vms", std::string("\x21\x00\x05\x00\x00\x01\xfe", 7));
    std::string out;
    ASSERT_EQ(run("-o '" + dir + "/g.s' '" + game + "'", &out), 0) << out;
    const AsmResult r = assemble_file(dir + "/g.s", [] {
        AsmOptions o;
        o.pad = 0;
        return o;
    }());
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(std::string(r.image.begin(), r.image.end()),
              std::string("\x21\x00\x05\x00\x00\x01\xfe", 7));
    ASSERT_EQ(run("'" + game + "'", &out), 0);
    EXPECT_NE(out.find("vmu-asm --pad none builds it again"), std::string::npos) << out;
    EXPECT_NE(out.find("l_0005:\n        br l_0005"), std::string::npos) << out;

    std::ofstream(dir + "/big", std::ios::binary) << std::string(0x20001, '\0');
    const struct {
        std::string args;
        int status;
        const char* message;
    } bad[] = {
        {"", 2, "vmu-disasm: no game given"},
        {"'" + game + "' '" + game + "'", 2, "more than one game"},
        {"-x '" + game + "'", 2, "unknown option -x"},
        {"'" + game + "' -o", 2, "-o needs a file name"},
        {"'" + dir + "/none'", 1, "No such file or directory"},
        {"'" + dir + "'", 1, "not a game image"},
        {"'" + dir + "/big'", 1, "not a game image"},
        {"-o '" + dir + "/no/such/x.s' '" + game + "'", 1, "cannot write"},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(run(b.args, &out), b.status) << b.args;
        EXPECT_NE(out.find(b.message), std::string::npos) << b.args << ": " << out;
    }
}

}  // namespace
