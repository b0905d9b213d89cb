// The assembler: encodings, directives, the image, every kind of error, the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "asm.h"
#include "tempdir.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& src) {
    AsmResult r = assemble_text(src);
    EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    return r.image;
}

// The bytes at [from, from + n) of an assembled source.
std::vector<int> at(const std::string& src, int from, int n) {
    std::vector<uint8_t> img = bytes_of(src);
    std::vector<int> out;
    for (int i = from; i < from + n && i < static_cast<int>(img.size()); i++) out.push_back(img[i]);
    return out;
}

struct Enc {
    const char* src;  // assembled at .org $1000
    std::vector<int> bytes;
};

// Hand-encoded from the opcode grid: operand order, byte order, and the operand bits that
// land in the opcode (d9 bit 8, @Ri, a12 bits 11-8, bit numbers).
TEST(Asm, EncodesOperandFormsAndOpcodeBits) {
    const Enc cases[] = {
        {"nop", {0x00}},
        {"ret", {0xA0}},
        {"reti", {0xB0}},
        {"ldc", {0xC1}},
        {"mul", {0x30}},
        {"ld acc", {0x03, 0x00}},
        {"ld $7f", {0x02, 0x7F}},
        {"LD B", {0x03, 0x02}},
        {"st @r3", {0x17}},
        {"push psw", {0x61, 0x01}},
        {"pop $20", {0x70, 0x20}},
        {"add #$80", {0x81, 0x80}},
        {"sub #-1", {0xA1, 0xFF}},
        {"xor @r1", {0xF5}},
        {"mov #$12, acc", {0x23, 0x00, 0x12}},
        {"mov #'A', $7d", {0x22, 0x7D, 0x41}},
        {"mov #$12, @r1", {0x25, 0x12}},
        {"inc $1ff", {0x63, 0xFF}},
        {"set1 p3int, 1", {0xF9, 0x4E}},
        {"clr1 ext, 0", {0xD8, 0x0D}},
        {"not1 $10, 7", {0xAF, 0x10}},
        {"jmpf $0130", {0x21, 0x01, 0x30}},
        {"callf $1234", {0x20, 0x12, 0x34}},
        {"jmp $1abc", {0x3A, 0xBC}},  // a12 = $abc: bit 11 -> opcode bit 4, bits 10-8 -> 2
        {"call $1345", {0x0B, 0x45}},
        {"br $1000", {0x01, 0xFE}},  // to its own opcode
        {"br $1081", {0x01, 0x7F}},
        {"bz $0f82", {0x80, 0x80}},
        {"brf $1007", {0x11, 0x05, 0x00}},  // counts from opcode + 2
        {"callr $0ffe", {0x10, 0xFC, 0xFF}},
        {"be #$12, $1000", {0x31, 0x12, 0xFD}},
        {"bne b, $1010", {0x43, 0x02, 0x0D}},
        {"be @r2, #7, $1003", {0x36, 0x07, 0x00}},
        {"dbnz c, $1000", {0x53, 0x03, 0xFD}},
        {"dbnz @r0, $1000", {0x54, 0xFE}},
        {"bpc psw, 7, $1000", {0x5F, 0x01, 0xFD}},
        {"bp $20, 0, $1003", {0x68, 0x20, 0x00}},
        {"bn p3, 4, $1003", {0x9C, 0x4C, 0x00}},
    };
    for (const Enc& c : cases) {
        std::vector<int> want(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(at(std::string(".org $1000\n") + c.src + "\n", 0x1000, int(want.size())), want)
            << c.src;
    }
}

TEST(Asm, NumbersExpressionsAndNames) {
    const char* src =
        "  .byte $1f, 0x1F, 31, %11111, 'a', '\\n', '\\x41', ';'\n"
        "  .byte 2+3*4, (2+3)*4, 1<<4|1, $f0 & ~$30, 10-2-3, 100/7, -1, ~0 & $ff\n"
        "  .byte fwd - $, hi, lo, acc >> 8, psw & $ff\n"
        "hi = addr >> 8\n"
        "  .equ lo, addr & $ff\n"
        "fwd: .byte $\n"
        "addr = $1234\n";
    const std::vector<int> want = {0x1F, 0x1F, 0x1F, 0x1F, 0x61, 0x0A, 0x41, 0x3B, 14, 20, 17,
                                   0xC0, 5,    14,   0xFF, 0xFF, 5,    0x12, 0x34, 1,  1,  21};
    EXPECT_EQ(at(src, 0, int(want.size())), want);
}

TEST(Asm, DataDirectivesAndImageExtent) {
    AsmResult r = assemble_text(
        ".word $1234, -2\n"
        ".string \"ab\", \"c\\0\"\n"
        ".fill 3, $aa\n"
        ".fill 2\n"
        ".org $600\n"
        ".byte 9\n");
    ASSERT_TRUE(r.ok);
    const std::vector<uint8_t> head(r.image.begin(), r.image.begin() + 13);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x34, 0x12, 0xFE, 0xFF, 'a', 'b', 'c', 0, 0xAA, 0xAA,
                                          0xAA, 0, 0}));
    // Up to the highest byte written, zeros in the gap.
    ASSERT_EQ(r.image.size(), 0x601u);
    EXPECT_EQ(r.image[0x600], 9);
    EXPECT_EQ(r.image[0x5FF], 0);
    // A short program is padded to the loader's minimum.
    EXPECT_EQ(assemble_text("nop\n").image.size(), size_t(ASM_MIN_IMAGE));
    // Data may lie in the upper 64 KiB, which LDF reads; an image that large is no bare game
    // to the loader, which the assembler says.
    AsmResult big = assemble_text(".org $1ff00\n.byte 1\n");
    EXPECT_EQ(big.image.size(), 0x1FF01u);
    ASSERT_EQ(big.warnings.size(), 1u);
    EXPECT_NE(big.warnings[0].find("whole flash dump"), std::string::npos);
    EXPECT_TRUE(assemble_text(".org $1e1fe\n.byte 1\n").warnings.empty());
}

TEST(Asm, LabelsCaseAndListing) {
    AsmResult r = assemble_text(
        "Start:  NOP\n"
        "start:  Jmp Start ; comment, with \"quotes\"\n"
        "a: b2: .byte 1\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.symbols["Start"], 0);
    EXPECT_EQ(r.symbols["start"], 1);
    EXPECT_EQ(r.symbols["a"], 3);
    EXPECT_EQ(r.symbols["b2"], 3);
    EXPECT_EQ(r.image[1], 0x28);
    EXPECT_EQ(r.image[2], 0x00);
    EXPECT_NE(r.listing.find("00001  28 00"), std::string::npos) << r.listing;
    EXPECT_NE(r.listing.find("Jmp Start"), std::string::npos);
}

TEST_F(TempDir, IncludeIsRelativeToTheIncludingFile) {
    std::system(("mkdir -p '" + dir + "/sub'").c_str());
    put("sub/inner.s", "inner: .byte value\n");
    put("sub/mid.s", ".include \"inner.s\"\n.byte 2\n");
    const std::string main = put("main.s", "value = 7\n.include \"sub/mid.s\"\n.byte inner\n");
    AsmResult r = assemble_file(main);
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.image[0], 7);
    EXPECT_EQ(r.image[1], 2);
    EXPECT_EQ(r.image[2], 0);
}

TEST_F(TempDir, ErrorsInAnIncludedFileNameThatFile) {
    put("bad.s", "nop\nfrob\n");
    AsmResult r = assemble_file(put("main.s", "nop\n.include \"bad.s\"\n"));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], dir + "/bad.s:2:1: error: unknown instruction 'frob'");
}

TEST_F(TempDir, IncludeLoopIsStopped) {
    AsmResult r = assemble_file(put("loop.s", ".include \"loop.s\"\n"));
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors.back().find("include cycle: '" + dir + "/loop.s' is already being read"),
              std::string::npos)
        << r.errors.back();
}

TEST_F(TempDir, IncludeCycleIsOneErrorPerLineNotABlowUp) {
    // Every include line used to be tried again at every depth: k^16 errors before the first
    // was shown. A file already open is refused where it is named, through any path.
    put("a.s", ".include \"b.s\"\n.include \"b.s\"\n.include \"b.s\"\n");
    put("b.s", ".include \"a.s\"\n.include \"./a.s\"\n.include \"" + dir + "/a.s\"\n");
    AsmResult r = assemble_file(dir + "/a.s");
    ASSERT_EQ(r.errors.size(), 9u);
    EXPECT_EQ(r.errors[0],
              dir + "/b.s:1:10: error: include cycle: '" + dir + "/a.s' is already being read");
    EXPECT_NE(r.errors[8].find("b.s:3:10: error: include cycle"), std::string::npos) << r.errors[8];
    // The same file twice in a row is no cycle.
    put("c.s", ".byte 1\n");
    r = assemble_file(put("d.s", ".include \"c.s\"\n.include \"c.s\"\n"));
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.image[1], 1);
}

TEST(Asm, StopsAfterAHundredErrors) {
    std::string src;
    for (int i = 0; i < 1000; i++) src += "frob\n";
    AsmResult r = assemble_text(src);
    ASSERT_EQ(r.errors.size(), 101u);
    EXPECT_EQ(r.errors[99], "<source>:100:1: error: unknown instruction 'frob'");
    EXPECT_EQ(r.errors[100], "vmu-asm: error: stopped after 100 errors");
}

TEST(Asm, LongForwardChainOfEquates) {
    // e1 = e2, ..., eN = 1: worked out in one walk of the chain (the first pass used to be
    // repeated once per equate learnt, N^2: minutes at this N).
    constexpr int N = 20000;
    std::string src = ".word e1, e" + std::to_string(N / 2) + "\n";
    for (int i = 1; i < N; i++)
        src += "e" + std::to_string(i) + " = e" + std::to_string(i + 1) + " + 1\n";
    src += "e" + std::to_string(N) + " = 3 - $\n";  // $ as where the equate stands: -1
    AsmResult r = assemble_text(src);
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.symbols["e1"], N - 2);
    EXPECT_EQ(r.image[0] | r.image[1] << 8, N - 2);
    EXPECT_EQ(r.image[2] | r.image[3] << 8, N / 2 - 1);
    // A circle inside a long chain stays an error, at the first equate that uses it, and is
    // named member by member.
    r = assemble_text("x0 = x1\nx1 = x2\nx2 = x3\nx3 = x1\n.byte x0\n");
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0], "<source>:1:6: error: circular definition: x1 -> x2 -> x3 -> x1");
}

TEST_F(TempDir, DirectoryOrDeviceIsNotASource) {
    // A directory opens but does not read; a device never ends. Neither may pass as text.
    AsmResult r = assemble_file(put("main.s", "nop\n.include \"" + dir + "\"\n"));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], dir + "/main.s:2:10: error: cannot read '" + dir + "': Is a directory");
    r = assemble_file(dir);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("cannot read"), std::string::npos) << r.errors[0];
    r = assemble_file("/dev/zero");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("'/dev/zero' is not a regular file"), std::string::npos)
        << r.errors[0];
    ASSERT_EQ(truncate(put("big.s", "").c_str(), (16 << 20) + 1), 0);
    r = assemble_file(dir + "/big.s");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("larger than 16 MiB"), std::string::npos) << r.errors[0];
}

TEST(Asm, DeepNestingIsAnErrorNotACrash) {
    auto nested = [](int n, const std::string& open, const std::string& close) {
        std::string e;
        for (int i = 0; i < n; i++) e += open;
        e += "1";
        for (int i = 0; i < n; i++) e += close;
        return ".byte " + e + "\n";
    };
    // What a source may really hold still works ...
    EXPECT_EQ(at(nested(998, "(", ")"), 0, 1), std::vector<int>{1});
    EXPECT_EQ(at(nested(998, "-", ""), 0, 1), std::vector<int>{1});
    // ... and far past it is refused before the stack runs out.
    for (const std::string& src :
         {nested(200000, "(", ")"), nested(200000, "-", ""), nested(100000, "~-(", ")")}) {
        AsmResult r = assemble_text(src);
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].rfind("<source>:1:", 0), 0u) << r.errors[0];
        EXPECT_NE(r.errors[0].find(": expression nested too deeply"), std::string::npos)
            << r.errors[0];
    }
}

TEST(Asm, ManyLabelsOnOneLine) {
    EXPECT_EQ(at("nop\n a: b1:c2:  d3 : x = e4 + 1\ne4: .byte a, b1, c2, d3, x\n", 0, 6),
              (std::vector<int>{0, 1, 1, 1, 1, 2}));
    // A long line of labels is walked once, not copied per label.
    std::string line;
    for (int i = 0; i < 100000; i++) line += "l" + std::to_string(i) + ": ";
    AsmResult r = assemble_text("nop\n" + line + ".byte l0, l99999\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.image[1], 1);
    EXPECT_EQ(r.image[2], 1);
    EXPECT_EQ(r.symbols.size(), 100000u);
}

TEST(Asm, LargeFillsOverOneAnotherAreEachAnError) {
    // The first pass only moves the address past a fill; the second gives one message for a
    // run of bytes written twice. Neither walks 128 KiB per line past the error limit.
    std::string src;
    for (int i = 0; i < 5000; i++) src += ".org 0\n.fill $1ffff, 7\n";
    AsmResult r = assemble_text(src);
    ASSERT_EQ(r.errors.size(), 101u);  // each an error, up to the limit
    EXPECT_EQ(r.errors[0],
              "<source>:4:1: error: overwrites $0000, already written by the line at <source>:2 "
              "($0000-$1fffe, 131071 bytes)");
    EXPECT_EQ(r.errors[99].rfind("<source>:202:1: error: overwrites $0000, already written by "
                                 "the line at <source>:2",
                                 0),
              0u);
    r = assemble_text(".fill 3, 7\n.fill 2\n.byte 1\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::vector<uint8_t>(r.image.begin(), r.image.begin() + 7),
              (std::vector<uint8_t>{7, 7, 7, 0, 0, 1, 0}));
}

struct Bad {
    const char* src;
    int line;
    const char* reason;  // a part of the message
};

TEST(Asm, ReportsFileLineAndReasonAndGivesNoImage) {
    const Bad cases[] = {
        {"nop\nx: nop\nx: nop\n", 3, "duplicate label 'x' (first defined at <source>:2)"},
        {"frob acc\n", 1, "unknown instruction 'frob'"},
        {".bogus 1\n", 1, "unknown directive '.bogus'"},
        {"ld nowhere\n", 1, "unknown name 'nowhere'"},
        {"ld #1\n", 1, "wrong operands for 'ld' (expected d9 | @Ri)"},
        {"mov acc, #1\n", 1, "wrong operands for 'mov'"},
        {"nop 1\n", 1, "wrong operands for 'nop'"},
        {"be #1\n", 1, "wrong operands for 'be'"},
        {"ld @r4\n", 1, "bad indirect operand"},
        {"add #256\n", 1, "immediate $100 does not fit in 8 bits"},
        {"add #-129\n", 1, "immediate -129 does not fit"},
        {"ld $200\n", 1, "data address $200 out of range"},
        {"set1 acc, 8\n", 1, "bit number 8 out of range"},
        {"l: br l + 130\n", 1, "br target $0082 out of range (offset 128"},
        {".org $200\nbz $17f\n", 2, "out of range (offset -131"},
        {".org $ffe\njmp $0\n", 2, "not in the 4 KiB page of the next instruction ($1000-$1fff)"},
        {"call $1000\n", 1, "not in the 4 KiB page"},
        {"jmpf $10000\n", 1, "outside program memory"},
        {".byte 256\n", 1, "byte value $100 does not fit"},
        {".word $10000\n", 1, "word value $10000 does not fit"},
        {".org $ffff\nld acc\n", 2, "does not fit below $10000"},
        {".org $20001\n", 1, "outside flash"},
        {".org $1ffff\n.fill 2\n", 2, "address $20000 is beyond the end of flash"},
        {".org later\nlater:\n", 1, "must not depend on names defined further on"},
        {".fill n\nn = 2\n", 1, "must not depend on names defined further on"},
        {"nop\n.org 0\nnop\n", 3, "overwrites $0000, already written by the line at <source>:1"},
        {"acc: nop\n", 1, "'acc' is a register name"},
        {"ld = 4\n", 1, "'ld' is an instruction name"},
        {".byte (1+2\n", 1, "missing ')'"},
        {".byte 1/0\n", 1, "division by zero"},
        {".byte 12ab\n", 1, "bad digit 'a'"},
        {".byte 1_0\n", 1, "bad number"},
        {".byte $\n.byte %102\n", 2, "bad digit '2'"},
        {".byte 1 2\n", 1, "unexpected '2'"},
        {".byte 1,\n", 1, "missing operand"},
        {".string abc\n", 1, "expected a string in double quotes"},
        {".string \"a\\q\"\n", 1, "unknown escape"},
        {".include nothere.s\n", 1, "expected a string in double quotes"},
        {".include \"/nonexistent/x.s\"\n", 1, "cannot open '/nonexistent/x.s'"},
        {"p = q + 1\nq = p + 1\n.byte p\n", 1, "circular definition: p -> q -> p"},
        {"p = p\n", 1, "circular definition: p -> p"},
    };
    for (const Bad& c : cases) {
        AsmResult r = assemble_text(c.src);
        EXPECT_FALSE(r.ok) << c.src;
        EXPECT_TRUE(r.image.empty()) << c.src;
        ASSERT_FALSE(r.errors.empty()) << c.src;
        const std::string prefix = "<source>:" + std::to_string(c.line) + ":";  // then the column
        EXPECT_EQ(r.errors[0].rfind(prefix, 0), 0u) << c.src << " -> " << r.errors[0];
        EXPECT_NE(r.errors[0].find(c.reason), std::string::npos) << c.src << " -> " << r.errors[0];
    }
}

TEST(Asm, ForwardReferencesAndWrappingBranches) {
    // Forward labels in every operand kind, and a branch that wraps round the 64 KiB space as
    // the CPU's addition does.
    AsmResult r = assemble_text(
        "  mov #val, acc\n"
        "  be #val, there\n"
        "  ld there\n"
        "there: nop\n"
        "val = there + 2\n"
        ".org $fffc\n"
        "  br $0002\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.image[2], 10);
    EXPECT_EQ(r.image[4], 10);
    EXPECT_EQ(r.image[5], 0x02);  // next is 6, there is 8
    EXPECT_EQ(r.image[7], 0x08);
    EXPECT_EQ(r.image[0xFFFD], 0x04);  // next $fffe, target $10002 mod 64 KiB
    // Equates that lean on later equates are worked out too.
    EXPECT_EQ(at(".byte x\nx = y * 2\ny = z + 1\nz = 3\n", 0, 1), std::vector<int>{8});
}

// The command line: exit status, stderr, and no output file on error.
class Cli : public TempDir {
  protected:
    int run(const std::string& args, std::string* err) {
        const std::string e = dir + "/stderr";
        const int st = std::system(
            (std::string(VMU_BINARY_DIR) + "/vmu-asm " + args + " 2>'" + e + "'").c_str());
        std::ifstream f(e);
        std::stringstream ss;
        ss << f.rdbuf();
        *err = ss.str();
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
};

TEST_F(Cli, WritesImageAndListing) {
    const std::string src = put("game.s", "start: jmpf start\n");
    std::string err;
    EXPECT_EQ(run("-o '" + dir + "/out.vms' -l '" + dir + "/out.lst' '" + src + "'", &err), 0)
        << err;
    std::ifstream img(dir + "/out.vms", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(img)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), size_t(ASM_MIN_IMAGE));
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x21\x00\x00", 3));
    EXPECT_TRUE(exists(dir + "/out.lst"));
    // Without -o the image goes beside the source.
    EXPECT_EQ(run("'" + src + "'", &err), 0) << err;
    EXPECT_TRUE(exists(dir + "/game.vms"));
}

TEST_F(Cli, IncludeFoldersAndWarnings) {
    std::system(("mkdir -p '" + dir + "/inc1' '" + dir + "/inc2'").c_str());
    put("inc2/regs.i", "X EQU 5\n");
    put("inc2/Case.i", "Y EQU 6\n");
    const std::string src = put("game.s", ".include \"regs.i\"\n.include \"case.i\"\n.byte x, y\n");
    std::string err;
    EXPECT_EQ(run("-I '" + dir + "/inc1' -I'" + dir + "/inc2' -o '" + dir + "/g.vms' '" + src + "'",
                  &err),
              0);
    EXPECT_EQ(err, src + ":2:10: warning: 'case.i' taken as '" + dir +
                       "/inc2/Case.i' (letter case differs)\n" + src +
                       ":3:7: warning: 'x' taken as 'X' (letter case differs)\n" + src +
                       ":3:10: warning: 'y' taken as 'Y' (letter case differs)\n");
    std::ifstream img(dir + "/g.vms", std::ios::binary);
    EXPECT_EQ(img.get(), 5);
    EXPECT_EQ(img.get(), 6);
    EXPECT_EQ(run("'" + src + "' -I", &err), 1);
    EXPECT_EQ(err.rfind("vmu-asm: -I needs a folder name\nusage", 0), 0u) << err;
}

TEST_F(Cli, ErrorGivesStatusOneAndNoFile) {
    const std::string src = put("bad.s", "nop\n  ld #1\n");
    std::string err;
    EXPECT_EQ(run("-o '" + dir + "/out.vms' '" + src + "'", &err), 1);
    EXPECT_EQ(
        err,
        src + ":2:3: error: wrong operands for 'ld' (expected d9 | @Ri)\n      ld #1\n      ^\n");
    EXPECT_FALSE(exists(dir + "/out.vms"));
    EXPECT_EQ(run("'" + dir + "/missing.s'", &err), 1);
    EXPECT_NE(err.find("cannot open"), std::string::npos);
    // A listing that cannot be written takes the image with it.
    const std::string good = put("good.s", "nop\n");
    EXPECT_EQ(
        run("-o '" + dir + "/good.vms' -l '" + dir + "/no/such/dir.lst' '" + good + "'", &err), 1);
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    EXPECT_FALSE(exists(dir + "/good.vms"));
    EXPECT_EQ(run("/dev/zero", &err), 1);
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_EQ(run("-x", &err), 1);
    EXPECT_EQ(run("'" + src + "' -o", &err), 1);
    EXPECT_EQ(err.rfind("vmu-asm: -o needs a file name\nusage", 0), 0u) << err;
    EXPECT_EQ(run("'" + src + "' '" + src + "'", &err), 1);
    EXPECT_NE(err.find("more than one source file"), std::string::npos) << err;
    EXPECT_EQ(run("--help >'" + dir + "/help'", &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(run("", &err), 1);
    EXPECT_NE(err.find("usage"), std::string::npos);
}

}  // namespace
