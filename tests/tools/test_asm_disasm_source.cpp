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

// The image again from the disassembler's text, with nothing padded. With a folder, as
// vmu-disasm -o writes it: the icon a picture beside the source, when it can be one.
void round_trip(const std::vector<uint8_t>& img, const std::string& what,
                const std::string& dir = "", std::string* icon_file = nullptr) {
    IconPicture icon;
    // An empty icon name keeps the icon as data, since without a folder there is nowhere to put a
    // picture. Afterwards icon.file tells which form was chosen: it is empty when the icon stayed
    // in the text.
    const std::string text =
        disassemble_image(img.data(), img.size(), what, dir.empty() ? "" : "g.icon", &icon);
    if (icon_file) *icon_file = icon.file;
    AsmOptions o;
    // Padding would make the new image longer than the old one and fail the size check below.
    o.pad = 0;
    if (!icon.file.empty()) {
        std::vector<uint8_t> pic;
        std::string why;
        ASSERT_TRUE(icon_picture_file(icon, &pic, &why)) << what << ": " << why;
        // The picture has to be on disk before the source is assembled, because the source
        // includes it. The unnamed stream closes at the end of the statement, so the bytes are
        // written out by then.
        std::ofstream(dir + "/" + icon.file, std::ios::binary)
            .write(reinterpret_cast<const char*>(pic.data()),
                   static_cast<std::streamsize>(pic.size()));
        EXPECT_NE(text.find(".include icon \"" + icon.file + "\""), std::string::npos) << what;
    }
    // Without a folder the text is thrown away here and assembled from memory below.
    std::ofstream(dir.empty() ? "/dev/null" : dir + "/g.s") << text;
    const AsmResult r =
        dir.empty() ? assemble_text(text, what + ".s", o) : assemble_file(dir + "/g.s", o);
    // A failed ASSERT leaves this helper but not the test that called it, so a caller's loop goes
    // on with its next image.
    ASSERT_TRUE(r.ok) << what << ": " << r.errors[0];
    // Equal sizes must be certain before the loop, which indexes both images by the same k.
    ASSERT_EQ(r.image.size(), img.size()) << what;
    for (size_t k = 0; k < img.size(); k++)
        ASSERT_EQ(r.image[k], img[k]) << what << " at $" << std::hex << k;
}

class DisasmSource : public TempDir {};

// Three sources are named by hand because they lie outside tests/games itself, ship.s one folder
// deeper; the others are the .s files found directly in that folder, in whatever order readdir
// gives them.
std::vector<std::string> our_sources() {
    const std::string src = VMU_SOURCE_DIR;
    std::vector<std::string> out = {src + "/demo/snake.s", src + "/tests/web/counter.s",
                                    src + "/tests/games/dialect/ship.s"};
    DIR* d = opendir((src + "/tests/games").c_str());
    // When the folder cannot be opened, d is null and the loop ends at once, leaving the three
    // fixed names. The minimum count in the test below then fails.
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string n = e->d_name;
        if (n.size() > 2 && n.compare(n.size() - 2, 2, ".s") == 0)
            out.push_back(src + "/tests/games/" + n);
    }
    if (d) closedir(d);
    return out;
}

TEST_F(DisasmSource, EveryGameOfOursComesBackByteForByte) {
    size_t done = 0, pictures = 0;
    for (const std::string& path : our_sources()) {
        const AsmResult g = assemble_file(path);
        // A source that needs pictures cannot be built without picture support, so it is passed
        // over and not counted; another error still fails the test.
        if (!g.ok && g.errors[0].find("without picture support") != std::string::npos) continue;
        ASSERT_TRUE(g.ok) << path << ": " << g.errors[0];
        round_trip(g.image, path);
        std::string icon;
        // The same image goes through a second time with a folder, so both the form with the icon
        // as data and the one with a picture beside the source are compared.
        round_trip(g.image, path, dir, &icon);
        pictures += !icon.empty();
        done++;
    }
    // Without a minimum, the test would pass with no games found at all.
    EXPECT_GE(done, 12u);
    if (VMU_DISASM_PICTURES) {
        EXPECT_GE(pictures, 1u);  // the dialect's ship, a GIF of two frames
    }
}

// A game's icon in every form the header can hold: as a picture where `.include icon` gives
// the same bytes again, as data where it cannot.
TEST_F(DisasmSource, IconsAsPicturesWhereTheyComeBack) {
    if (!VMU_DISASM_PICTURES) GTEST_SKIP() << "built without picture support";
    struct Case {
        const char* what;
        int frames;
        std::vector<int> palette;  // the first entries; the rest are $0000
        std::vector<int> dots;     // the entries the dots are drawn from
        int eyecatch;
        const char* picture;  // the picture's extension, or "" for data
    };
    // The top four bits of a colour are its alpha: $F123 is opaque, $8FFF half transparent, $0000
    // clear. One frame goes to a PNG, which can hold partial alpha; several go to a GIF, which
    // cannot, so $8FFF is fine in the first case but turns a two-frame icon into data. Palettes
    // are filled up to 16 entries with $0000, so entry 3 of a three-colour palette is the first of
    // these.
    const Case cases[] = {
        {"one frame: any alpha, in a PNG",
         1,
         {0xF000, 0x1234, 0x8FFF, 0xE0F0, 0xFF00, 0x4444, 0x9ABC, 0x2DEF, 0xF00F, 0x7777, 0x3210,
          0xC0C0, 0x5A5A, 0xBEEF, 0x6001, 0xDDDD},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         0,
         ".png"},
        {"one frame: a transparent entry used", 1, {0xF123, 0x0000, 0xF456}, {0, 1, 2}, 0, ".png"},
        {"two frames: opaque colours, a table of four",
         2,
         {0xF008, 0xFFFF, 0xFFD0},
         {0, 1, 2},
         0,
         ".gif"},
        {"three frames: the table's one $0000 is its transparent entry",
         3,
         {0xF001, 0xF010, 0xF100, 0xFABC, 0xF0F0, 0xFF0F, 0x0000, 0xF777},
         {0, 1, 2, 3, 6, 7},
         0,
         ".gif"},
        {"two frames: a dot on the $0000 past the colours, the table's last",
         2,
         {0xF111, 0xF222, 0xF333},
         {0, 1, 3},
         0,
         ".gif"},
        {"two frames: a colour half transparent", 2, {0xF000, 0x8FFF}, {0, 1}, 0, ""},
        {"two frames: two $0000 in the table", 2, {0xF000, 0x0000, 0x0000, 0xF0F0}, {0, 3}, 0, ""},
        {"a dot on the second of two equal colours", 1, {0xF00F, 0xF0F0, 0xF00F}, {0, 2}, 0, ""},
        {"a dot on the second $0000", 1, {0x0000, 0xF0F0, 0x0000}, {1, 2}, 0, ""},
        {"a transparent colour other than $0000", 1, {0x0123, 0xF0F0}, {0, 1}, 0, ""},
        {"an eyecatch", 1, {0xF000, 0xFFFF}, {0, 1}, 1, ""},
    };
    // The fixed seed gives the same dots on each run, so a failure can be repeated.
    std::mt19937 rng(32);
    for (const Case& c : cases) {
        // The header starts at $200 with 16 + 32 + 16 bytes of text, so the words that follow
        // start at $240. Six words and 20 filler bytes lead to the palette at $260, and its 32
        // bytes to the first frame at $280. A wrong length here would shift the icon away from
        // where it is looked for.
        std::string src =
            "        .org 0\n        jmpf start\n        .org $200\n        .text 16 \"T\"\n"
            "        .text 32 \"AN ICON\"\n        .string 16 \"US\"\n";
        // The first three words are the number of frames, the speed and the eyecatch kind.
        src += "        .word " + std::to_string(c.frames) + ", 7, " + std::to_string(c.eyecatch) +
               ", 0, 0, 0\n        .fill 20\n        .word ";
        for (size_t k = 0; k < 16; k++)
            src += (k ? ", " : "") + std::to_string(k < c.palette.size() ? c.palette[k] : 0);
        src += "\n";
        // A frame is 512 bytes with two dots in each, so 1024 dots.
        for (int k = 0; k < 512 * c.frames; k++) {
            // Values in dots are palette indices from 0 to 15, four bits each: 3 and 7 make $37.
            // Separate declarators are evaluated in order, so hi is drawn before lo with any
            // compiler.
            const int hi = c.dots[rng() % c.dots.size()], lo = c.dots[rng() % c.dots.size()];
            src += "        .byte " + std::to_string(hi << 4 | lo) + "\n";
        }
        src += "start:  br start\n";
        const AsmResult g = assemble_text(src);
        ASSERT_TRUE(g.ok) << c.what << ": " << g.errors[0];
        std::string icon;
        round_trip(g.image, c.what, dir, &icon);
        // An empty picture expects an empty file name, and ".png" expects "g.icon.png". The bytes
        // themselves were already compared in round_trip, for data and pictures alike.
        EXPECT_EQ(icon, std::string(*c.picture ? "g.icon" : "") + c.picture) << c.what;
    }
}

TEST_F(DisasmSource, RandomImagesComeBackByteForByte) {
    std::mt19937 rng(20261225);
    for (int n = 0; n < 12; n++) {
        // Short images, a whole bare game's worth, and up to the whole flash.
        const size_t size = n < 5   ? 1 + rng() % 1200
                            : n < 9 ? 1152 + rng() % 0x10000
                                    : 0x10000 + rng() % 0x10001;
        std::vector<uint8_t> img(size);
        for (uint8_t& b : img) b = static_cast<uint8_t>(rng());
        // Runs 0, 3, 6 and 9 have their second quarter set to $FF: with 1000 bytes, offsets 250 to
        // 499.
        if (n % 3 == 0)  // long runs of one value among the noise
            for (size_t k = size / 4; k < size / 2; k++) img[k] = 0xFF;
        round_trip(img, "random" + std::to_string(n));
        round_trip(img, "random" + std::to_string(n), dir);
    }
}

TEST_F(DisasmSource, LabelsDataAndAGamesHeader) {
    // One 512-byte frame from $280 puts start at $480. The call, bnz and br take two bytes each,
    // so loop is at $482, the table at $486 and work at $489.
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
    // The image holds no names, so labels are made from addresses: sub_ for the target of a call,
    // l_ for that of a jump or branch. The table follows a br and nothing jumps to it, so it must
    // come out as .byte. The mov shows $86, the low byte of the table's address $486. Strings that
    // span lines also check that a label stands right above its instruction.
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
    // Runs vmu-disasm through the shell, so callers must quote paths in args. Standard output is
    // sent to the file first and errors are joined to it after, so *out holds both; each run
    // overwrites the last one's text.
    int run(const std::string& args, std::string* out) {
        const std::string o = dir + "/out.txt";
        const int st = std::system(
            (std::string(VMU_BINARY_DIR) + "/vmu-disasm " + args + " >'" + o + "' 2>&1").c_str());
        std::ifstream f(o);
        std::stringstream ss;
        ss << f.rdbuf();
        *out = ss.str();
        // std::system gives a wait status, not the exit code, which has to be taken out of it; -1
        // stands for a command that did not exit normally.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

TEST_F(DisasmCli, WritesTheSourceOrSaysWhyNot) {
    // $21 $00 $05 is jmpf $0005; two zero bytes follow, and $01 $FE at 5 is a br to itself. The
    // length 7 is given because the zeros would otherwise end the string.
    const std::string game = put("g.vms", std::string("\x21\x00\x05\x00\x00\x01\xfe", 7));
    std::string out;
    ASSERT_EQ(run("-o '" + dir + "/g.s' '" + game + "'", &out), 0) << out;
    // The options are made in place with no padding, so that the result is exactly the seven bytes
    // of the game.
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

    // A game's icon goes beside the source as a picture, named after it; without -o, or under a
    // name the source cannot quote, it stays data.
    const AsmResult icon_game = assemble_text(
        ".org 0\n jmpf start\n .org $200\n .text 16 \"T\"\n .text 32 \"T\"\n .string 16 \"C\"\n"
        " .word 1, 5, 0, 0, 0, 0\n .fill 20\n .word $f000, $ffff\n .fill 28\n .fill 512, $01\n"
        "start: br start\n");
    ASSERT_TRUE(icon_game.ok) << icon_game.errors[0];
    std::ofstream(dir + "/icon.vms", std::ios::binary)
        .write(reinterpret_cast<const char*>(icon_game.image.data()),
               static_cast<std::streamsize>(icon_game.image.size()));
    ASSERT_EQ(run("-o '" + dir + "/i.s' '" + dir + "/icon.vms'", &out), 0) << out;
    if (VMU_DISASM_PICTURES) {
        std::ifstream src(dir + "/i.s");
        std::stringstream text;
        text << src.rdbuf();
        // The picture takes its name from i.s, and speed=5 is the second header word of the game
        // above.
        EXPECT_NE(text.str().find(".include icon \"i.icon.png\" speed=5"), std::string::npos);
        EXPECT_TRUE(std::ifstream(dir + "/i.icon.png").good());
    }
    const AsmResult again = assemble_file(dir + "/i.s");
    ASSERT_TRUE(again.ok) << again.errors[0];
    // Both images were assembled with the default padding, so they can be compared whole without
    // setting pad to 0.
    EXPECT_EQ(again.image, icon_game.image);
    ASSERT_EQ(run("'" + dir + "/icon.vms'", &out), 0) << out;
    EXPECT_EQ(out.find("include icon"), std::string::npos) << out;
    // Inside the shell's single quotes the double quote is an ordinary character and becomes part
    // of the file name.
    ASSERT_EQ(run("-o '" + dir + "/q\"x.s' '" + dir + "/icon.vms'", &out), 0) << out;
    std::ifstream quoted(dir + "/q\"x.s");
    std::stringstream quoted_text;
    quoted_text << quoted.rdbuf();
    EXPECT_NE(quoted_text.str().find(".word $0001           ; icons"), std::string::npos)
        << quoted_text.str();

    // One byte more than $20000, the largest size the random images reach.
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
