// The file system built around a bare game: every byte of blocks 241-255, and the name and
// time in the game's directory entry.
#include <cstring>
#include <string>

#include "fakehost.h"
#include "test_image_support.h"

using namespace imagetest;

namespace {

constexpr int FS = 0x1E200;
constexpr int FAT = 0x1FC00;
constexpr int ROOT = 0x1FE00;
constexpr int ENTRY = 0x1FA00;  // first entry of block 253

int fat_entry(int k) {
    return vm.flash[FAT + 2 * k] | (vm.flash[FAT + 2 * k + 1] << 8);
}

// What the FAT must hold for a game of `blocks` blocks.
int want_fat(int k, int blocks) {
    if (k < blocks - 1) return k + 1;
    if (k == blocks - 1) return 0xFFFA;
    if (k <= 240) return 0xFFFC;
    if (k == 241 || k >= 254) return 0xFFFA;
    return k - 1;
}

// Checks every byte of blocks 241-255 against the layout for a game of `blocks` blocks, named
// `name` (12 bytes) and stamped `stamp` (8 bytes).
void expect_fs(int blocks, const std::string& name, const uint8_t* stamp) {
    ASSERT_EQ(name.size(), 12u);
    uint8_t want[0x20000 - FS] = {};
    uint8_t* e = want + (ENTRY - FS);
    e[0] = 0xCC;
    std::memcpy(e + 4, name.data(), 12);
    std::memcpy(e + 0x10, stamp, 8);
    e[0x18] = static_cast<uint8_t>(blocks);
    e[0x19] = static_cast<uint8_t>(blocks >> 8);
    e[0x1A] = 1;
    uint8_t* fat = want + (FAT - FS);
    for (int k = 0; k < 256; k++) {
        fat[2 * k] = static_cast<uint8_t>(want_fat(k, blocks));
        fat[2 * k + 1] = static_cast<uint8_t>(want_fat(k, blocks) >> 8);
    }
    uint8_t* root = want + (ROOT - FS);
    std::memset(root, 0x55, 16);
    root[0x10] = 1;
    std::memcpy(root + 0x30, stamp, 8);
    const struct {
        int off, v;
    } fields[] = {{0x44, 255}, {0x46, 254}, {0x48, 1}, {0x4A, 253}, {0x4C, 13}, {0x50, 200}};
    for (auto f : fields) root[f.off] = static_cast<uint8_t>(f.v);

    int bad = 0;
    for (int i = FS; i < 0x20000 && bad < 10; i++) {
        if (vm.flash[i] != want[i - FS]) {
            ADD_FAILURE() << std::hex << "flash " << i << " is " << int(vm.flash[i]) << ", want "
                          << int(want[i - FS]);
            bad++;
        }
    }
}

// 2025-03-07 14:05:09, a Friday: what fake_reset_all sets.
const uint8_t DEFAULT_STAMP[8] = {0x20, 0x25, 0x03, 0x07, 0x14, 0x05, 0x09, 0x05};

struct FlashfsTest : ::testing::Test {
    TempDir dir;
    void SetUp() override { fake_reset_all(); }
};

TEST_F(FlashfsTest, BareGamesOfEverySizeClass) {
    struct Case {
        int size, blocks, gamesize;
    } cases[] = {
        {1152, 3, 1536},
        {200 * 512, 200, 200 * 512},
        {200 * 512 + 1, 201, 200 * 512 + 1},  // the entry says 201: too large for the search
        {FS - 1, 241, FS - 1},                // the last block ends where the directory begins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fake_reset_all();
        const std::vector<uint8_t> bytes = pattern(c.size);
        const std::string f = dir.write("GAME.VMS", bytes);
        ASSERT_EQ(loadflash(f.c_str()), 1);
        EXPECT_EQ(vm.gamesize, c.gamesize);
        EXPECT_EQ(std::memcmp(vm.flash, bytes.data(), bytes.size()), 0);
        expect_fs(c.blocks, "GAME.VMS    ", DEFAULT_STAMP);
        EXPECT_EQ(fat_entry(c.blocks - 1), 0xFFFA);
    }
}

TEST_F(FlashfsTest, TimestampFromLocalTime) {
    host.set_local(2024, 3, 9, 14, 5, 7, 6);
    fakeflash("x.vms", 1152);
    const uint8_t stamp[8] = {0x20, 0x24, 0x03, 0x09, 0x14, 0x05, 0x07, 0x06};
    expect_fs(3, "x.vms       ", stamp);

    host.set_local(1999, 12, 31, 23, 59, 59, 0);
    fakeflash("x.vms", 1152);
    const uint8_t stamp99[8] = {0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x00};
    expect_fs(3, "x.vms       ", stamp99);
}

TEST_F(FlashfsTest, BaseNames) {
    struct Case {
        const char* path;
        const char* name;  // the 12 bytes at entry offset 4
    } cases[] = {
        {"roms/ABCDEFGH", "ABCDEFGH    "},
        {"roms/ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {"./roms/ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKL"},
        {"roms/", "            "},
        {"plain.vms", "plain.vms   "},
        {"a\\b/c\\d.vms", "c\\d.vms     "},  // after the last '/', the '\' kept
        {"c:\\games\\e.vms", "e.vms       "},
        {"/x\\", "x\\          "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::memset(vm.flash, 0xAA, sizeof vm.flash);  // blocks 241-255 are cleared first
        fakeflash(c.path, 1152);
        expect_fs(3, c.name, DEFAULT_STAMP);
        EXPECT_EQ(vm.flash[FS - 1], 0xAA);  // nothing below the file system is touched
    }
}

}  // namespace
