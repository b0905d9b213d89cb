// Reading game and BIOS images, the size search over the flash file system, and what
// do_vmsgame does before the machine runs.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "fakehost.h"
#include "test_image_support.h"

using namespace imagetest;

namespace {

constexpr int BARE_LIMIT = 0x1E200;
constexpr int32_t UNSET = -12345;  // gamesize before a load, to show a failed load keeps it

struct ImageTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        fake_reset_all();
        vm.gamesize = UNSET;
    }
};

// --- Game images -----------------------------------------------------------------------------

TEST_F(ImageTest, GameSizeRules) {
    struct Case {
        int size;
        bool loads;
        bool bare;     // file system built around it
        int gamesize;  // after the load
    } cases[] = {
        {1151, false, false, UNSET},
        {1152, true, true, 3 * 512},
        {BARE_LIMIT - 1, true, true, BARE_LIMIT - 1},  // 241 blocks: more than 200
        // A flash dump: the file does not reach the root block, so it has no file system and
        // is refused rather than run from address 0.
        {BARE_LIMIT, false, false, UNSET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fake_reset_all();
        vm.gamesize = UNSET;
        std::memset(vm.flash, 0xAA, sizeof vm.flash);
        const std::vector<uint8_t> bytes = pattern(c.size);
        const std::string f = dir.write("game.vms", bytes);

        Capture cap(dir);
        const int ok = loadflash(f.c_str());
        cap.stop();

        EXPECT_EQ(ok, c.loads ? 1 : 0);
        EXPECT_EQ(vm.gamesize, c.gamesize);
        EXPECT_EQ(cap.err, "");
        const char* why = c.size < BARE_LIMIT ? "can't load FLASH image"
                                              : "the card's root block or directory is damaged";
        EXPECT_EQ(cap.out, c.loads ? "" : f + ": " + why + "\n");
        if (!c.loads) continue;
        EXPECT_EQ(std::memcmp(vm.flash, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(vm.flash[0x1FA00], c.bare ? 0xCC : 0x00);
        // Everything past the file and below the file system was cleared by the load.
        const int fs = c.bare ? BARE_LIMIT : FLASH_SIZE;
        int stray = 0;
        for (int i = c.size; i < fs; i++) stray += vm.flash[i] != 0;
        EXPECT_EQ(stray, 0);
    }
}

TEST_F(ImageTest, InitflashReturnsTheCountRead) {
    const std::string f = dir.write("g.vms", pattern(5000));
    const int fd = open(f.c_str(), O_RDONLY);
    EXPECT_EQ(initflash(fd), 5000);
    close(fd);
}

// A pipe hands its bytes over in pieces, and a signal may interrupt the read: neither is an
// end of file nor an error.
TEST_F(ImageTest, ReadsInPiecesAndRetriesAnInterruptedRead) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    sigaction(SIGUSR1, &sa, &old);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::vector<uint8_t> bytes = pattern(3000);
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        usleep(50000);
        pthread_kill(reader, SIGUSR1);
        usleep(50000);
        EXPECT_EQ(write(p[1], bytes.data(), 1000), 1000);
        usleep(20000);
        EXPECT_EQ(write(p[1], bytes.data() + 1000, 2000), 2000);
        close(p[1]);
    });
    const int n = initflash(p[0]);
    writer.join();
    close(p[0]);
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_EQ(n, 3000);
    EXPECT_EQ(std::memcmp(vm.flash, bytes.data(), bytes.size()), 0);
}

// A descriptor that cannot be read (here opened for writing only; chmod would not stop root)
// fails whatever the file holds.
TEST_F(ImageTest, ReadErrorFails) {
    const std::string f = dir.write("g.vms", pattern(4096));
    std::memset(vm.flash, 0xAA, sizeof vm.flash);
    std::memset(vm.bios, 0xAA, sizeof vm.bios);
    int fd = open(f.c_str(), O_WRONLY);
    EXPECT_EQ(initflash(fd), 0);
    EXPECT_EQ(initbios(fd), 0);
    close(fd);
    EXPECT_EQ(vm.flash[0], 0);  // cleared before reading
    EXPECT_EQ(vm.bios[0], 0);
}

// Paths that give no image: a perror-style line on standard error, nothing started.
TEST_F(ImageTest, BadPathsAreReportedAndStartNothing) {
    const std::string fifo = dir.at("fifo.vms");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = dir.write("locked.vms", pattern(2048));
    chmod(locked.c_str(), 0);
    mkdir(dir.at("dir.vms").c_str(), 0700);

    struct Case {
        std::string path, error;
    } cases[] = {
        {dir.at("missing.vms"), "No such file or directory"},
        {dir.at("dir.vms"), "Is a directory"},
        {fifo, "Invalid argument"},
        {"/dev/null", "Invalid argument"},
        {"/dev/zero", "Invalid argument"},  // would fill flash with zeros and never end
        {locked, "Permission denied"},
    };
    alarm(20);  // a read that blocks on the FIFO would hang here
    for (const Case& c : cases) {
        if (c.path == locked && geteuid() == 0) continue;  // root reads it anyway
        SCOPED_TRACE(c.path);
        fake_reset_all();
        vm.gamesize = UNSET;
        vm.pc = 0x1234;
        vm.flash[0] = 0x77;
        vm.bios[0] = 0x77;

        Capture cap(dir);
        const int flash_ok = loadflash(c.path.c_str());
        const int bios_ok = loadbios(c.path.c_str());
        const int started = do_vmsgame(c.path.c_str(), nullptr);
        const int started_bios = do_vmsgame("unused", c.path.c_str());
        cap.stop();

        EXPECT_EQ(flash_ok, 0);
        EXPECT_EQ(bios_ok, 0);
        EXPECT_EQ(started, 0);
        EXPECT_EQ(started_bios, 0);
        const std::string line = c.path + ": " + c.error + "\n";
        EXPECT_EQ(cap.err, line + line + line + line);
        EXPECT_EQ(cap.out, "");
        EXPECT_EQ(vm.gamesize, UNSET);
        EXPECT_EQ(vm.hasbios, 0);
        EXPECT_EQ(vm.pc, 0x1234);      // not reset
        EXPECT_EQ(vm.flash[0], 0x77);  // refused before reading
        EXPECT_EQ(vm.bios[0], 0x77);
        EXPECT_TRUE(host.sounds.empty());
    }
    alarm(0);
}

// --- BIOS images -----------------------------------------------------------------------------

TEST_F(ImageTest, BiosSizeRules) {
    struct Case {
        int size;
        bool loads;
    } cases[] = {{511, false}, {512, true}, {BIOS_SIZE + 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fake_reset_all();
        std::memset(vm.bios, 0xAA, sizeof vm.bios);
        const std::vector<uint8_t> bytes = pattern(c.size);
        const std::string f = dir.write("bios.bin", bytes);

        Capture cap(dir);
        const int ok = loadbios(f.c_str());
        cap.stop();

        EXPECT_EQ(ok, c.loads ? 1 : 0);
        EXPECT_EQ(vm.hasbios, c.loads ? 1 : 0);
        EXPECT_EQ(cap.out, c.loads ? "" : f + ": can't load BIOS image\n");
        EXPECT_EQ(cap.err, "");
        const int n = std::min(c.size, BIOS_SIZE);
        if (c.loads) {
            EXPECT_EQ(std::memcmp(vm.bios, bytes.data(), static_cast<size_t>(n)), 0);
        }
        int stray = 0;
        for (int i = n; i < BIOS_SIZE; i++) stray += vm.bios[i] != 0;
        EXPECT_EQ(stray, 0);
    }
}

TEST_F(ImageTest, FailedBiosLoadLeavesTheGameUnloaded) {
    const std::string bios = dir.write("bios.bin", pattern(100));
    const std::string game = dir.write("game.vms", pattern(2048));
    vm.flash[0] = 0x77;
    Capture cap(dir);
    EXPECT_EQ(do_vmsgame(game.c_str(), bios.c_str()), 0);
    cap.stop();
    EXPECT_EQ(cap.out, bios + ": can't load BIOS image\n");
    EXPECT_EQ(vm.flash[0], 0x77);
    EXPECT_EQ(vm.gamesize, UNSET);
}

// --- do_vmsgame ------------------------------------------------------------------------------

TEST_F(ImageTest, TwoNullPathsStartNothing) {
    Capture cap(dir);
    EXPECT_EQ(do_vmsgame(nullptr, nullptr), 0);
    cap.stop();
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err, "");
    EXPECT_TRUE(host.sounds.empty());  // no reset
}

std::string printed_before_first_insn;
Capture* running_capture = nullptr;

TEST_F(ImageTest, StartPrintsResetLineBeforeTheFirstInstruction) {
    const std::string f = dir.write("game.vms", std::vector<uint8_t>(1152, 0));  // NOPs
    printed_before_first_insn = "(no instruction ran)";
    Capture cap(dir);
    running_capture = &cap;
    hooks.trace = [] {
        printed_before_first_insn = running_capture->stdout_so_far();
        vm.salir = 1;  // this pass still runs, then the loop ends
    };
    const int r = do_vmsgame(f.c_str(), nullptr);
    hooks.trace = nullptr;
    cap.stop();

    EXPECT_EQ(r, 1);
    EXPECT_EQ(printed_before_first_insn, "reseteada cpu\n");
    EXPECT_EQ(cap.out, "reseteada cpu\n");
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(vm.gamesize, 1536);
    EXPECT_EQ(host.sounds, std::vector<int>{-1});  // reset ran
}

// --- Size search over a flash dump -----------------------------------------------------------

void put16(int offset, int v) {
    vm.flash[offset] = static_cast<uint8_t>(v & 0xFF);
    vm.flash[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// Root block at 0x1FE00 with the FAT in block 254.
void root(int fat, int dir, int dirblocks) {
    put16(0x1FE46, fat);
    put16(0x1FE4A, dir);
    put16(0x1FE4C, dirblocks);
}

void fat_link(int block, int next) {
    put16(254 * 512 + 2 * block, next);
}

void entry(int block, int index, int type, int blocks) {
    const int e = block * 512 + 32 * index;
    vm.flash[e] = static_cast<uint8_t>(type);
    put16(e + 0x18, blocks);
}

// Directory chain 253 -> 252 -> ... for `length` blocks, then end (or `tail`).
void chain(int length, int tail = 0xFFFA) {
    for (int i = 0; i < length - 1; i++) fat_link(253 - i, 252 - i);
    fat_link(253 - (length - 1), tail);
}

TEST_F(ImageTest, SizeSearchTakesFirstGameEntryOfTwoTo200Blocks) {
    std::memset(vm.flash, 0, sizeof vm.flash);
    root(254, 253, 13);
    chain(13);
    entry(253, 0, 0xCC, 1);     // too small
    entry(253, 1, 0x33, 7);     // a data file
    entry(253, 15, 0xCC, 201);  // too large
    entry(252, 4, 0xCC, 5);
    entry(252, 5, 0xCC, 9);  // later: not reached
    vm.gamesize = 4444;
    check_gamesize();
    EXPECT_EQ(vm.gamesize, 5 * 512);
}

TEST_F(ImageTest, SizeSearchBounds) {
    struct Case {
        const char* what;
        int fat, dir, dirblocks, chain_len, tail;
        int entry_block;  // where the only game entry (7 blocks) sits
        bool found;
    } cases[] = {
        {"plain", 254, 253, 13, 13, 0xFFFA, 241, true},
        {"FAT location 255", 255, 253, 13, 13, 0xFFFA, 253, true},
        {"FAT location 256", 256, 253, 13, 13, 0xFFFA, 253, false},
        {"directory size 0", 254, 253, 0, 13, 0xFFFA, 253, false},
        {"directory size 255", 254, 253, 255, 13, 0xFFFA, 241, true},
        {"directory size 256", 254, 253, 256, 13, 0xFFFA, 253, false},
        {"directory at 256", 254, 256, 13, 13, 0xFFFA, 253, false},
        {"chain ends after 3 of 13", 254, 253, 13, 3, 0xFFFA, 251, true},
        {"entry past the chain's end", 254, 253, 13, 3, 0xFFFA, 250, false},
        {"chain ends in a free entry", 254, 253, 13, 3, 0xFFFC, 250, false},
        {"chain runs on past the size", 254, 253, 3, 20, 0xFFFA, 250, false},
        {"chain runs on, size reaches", 254, 253, 4, 20, 0xFFFA, 250, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(vm.flash, 0, sizeof vm.flash);
        root(c.fat, c.dir, c.dirblocks);
        // The FAT the search must use; block 254's copy differs when the root names 255.
        const int fatblock = c.fat == 255 ? 255 : 254;
        for (int i = 0; i < c.chain_len - 1; i++) put16(fatblock * 512 + 2 * (253 - i), 252 - i);
        put16(fatblock * 512 + 2 * (253 - (c.chain_len - 1)), c.tail);
        entry(c.entry_block, 3, 0xCC, 7);
        vm.gamesize = 4444;
        check_gamesize();
        EXPECT_EQ(vm.gamesize, c.found ? 7 * 512 : 4444);
    }
}

TEST_F(ImageTest, SizeSearchEndsOnALoopingChain) {
    std::memset(vm.flash, 0, sizeof vm.flash);
    root(254, 253, 255);
    fat_link(253, 252);
    fat_link(252, 253);
    vm.gamesize = 4444;
    check_gamesize();
    EXPECT_EQ(vm.gamesize, 4444);
}

// A flash dump loaded from a file uses its own file system unchanged.
TEST_F(ImageTest, FlashDumpFileSetsSizeFromItsDirectory) {
    std::memset(vm.flash, 0, sizeof vm.flash);
    root(254, 253, 13);
    chain(13);
    entry(253, 0, 0xCC, 1);
    entry(253, 1, 0xCC, 201);
    entry(251, 2, 0xCC, 5);
    std::vector<uint8_t> bytes(vm.flash, vm.flash + FLASH_SIZE);
    const std::vector<uint8_t> game = pattern(40000);
    std::copy(game.begin(), game.end(), bytes.begin());
    const std::string f = dir.write("dump.vms", bytes);

    EXPECT_EQ(loadflash(f.c_str()), 1);
    EXPECT_EQ(vm.gamesize, 5 * 512);
    EXPECT_EQ(std::memcmp(vm.flash, bytes.data(), FLASH_SIZE), 0);  // used unchanged
}

TEST_F(ImageTest, LongerThanFlashLoadsItsFirst128KiB) {
    // 1 MiB: a flash dump whose directory names a 5-block game, then bytes flash must never see.
    std::memset(vm.flash, 0, sizeof vm.flash);
    root(254, 253, 13);
    chain(13);
    entry(253, 0, 0xCC, 5);
    std::vector<uint8_t> bytes(1 << 20, 0xEE);
    std::copy(vm.flash, vm.flash + FLASH_SIZE, bytes.begin());
    const std::vector<uint8_t> head = pattern(5 * 512);
    std::copy(head.begin(), head.end(), bytes.begin());
    const std::string f = dir.write("huge.vms", bytes);

    EXPECT_EQ(loadflash(f.c_str()), 1);
    EXPECT_EQ(vm.gamesize, 5 * 512);
    EXPECT_EQ(std::memcmp(vm.flash, bytes.data(), FLASH_SIZE), 0);
}

}  // namespace
