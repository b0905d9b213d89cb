// Saves through the real runner: a game that keeps a record in its flash (tests/games/record.s)
// in every form a player brings, played with --save-dir and played again; SIGKILL while it
// saves; read-only and full disks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "asm.h"
#include "formats.h"
#include "savestore.h"
#include "scratch.h"

using formats::Bytes;

namespace {

constexpr int RECORD = 0x400;  // SAVE_AT in record.s

struct Result {
    int status = -1;
    std::string out, err;
};

struct SavesHeadless : ::testing::Test {
    scratch::Dir d;
    Bytes game;

    void SetUp() override {
        const AsmResult r = assemble_file(std::string(VMU_SOURCE_DIR) + "/tests/games/record.s");
        ASSERT_TRUE(r.ok);
        game = r.image;
        // A down, up twice, then MODE: the record goes up by two, and the game leaves.
        const std::string keys = "20 a down\n25 a up\n35 a down\n40 a up\n60 mode down\n";
        scratch::write_file(d / "keys.txt", Bytes(keys.begin(), keys.end()));
    }

    Result run(const std::string& args, const std::string& prefix = "") {
        const std::string cmd = prefix + std::string(VMU_HEADLESS) + " --input " + d / "keys.txt" +
                                " --ticks 200 " + args + " >" + d / "stdout" + " 2>" + d / "stderr";
        const int s = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        const Bytes o = scratch::read_file(d / "stdout"), e = scratch::read_file(d / "stderr");
        r.out.assign(o.begin(), o.end());
        r.err.assign(e.begin(), e.end());
        return r;
    }

    // The record the game had when it left: what it wrote into its flash.
    int played(const std::string& args) {
        const Result r = run(args + " --flash-out " + d / "flash.bin");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Bytes f = scratch::read_file(d / "flash.bin");
        return f.size() > RECORD ? f[RECORD] : -1;
    }
};

TEST_F(SavesHeadless, EveryFormKeepsItsRecordFromRunToRun) {
    const Bytes card = formats::card_with_game(game);
    const struct {
        std::string name;
        Bytes file;
        bool card;
    } forms[] = {
        {"record.vms", game, false},
        {"dump.vms", card, false},
        {"record.dci", formats::dci(flashfs::GAME_ENTRY, "RECORD", game), false},
        {"card.bin", card, true},
        {"CARD.VMU", card, true},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string path = d / f.name, saves = d / "saves";
        scratch::write_file(path, f.file);
        EXPECT_EQ(played(path), 2);  // without --save-dir: nothing kept
        EXPECT_EQ(played(path), 2);
        EXPECT_EQ(scratch::read_file(path), f.file);
        EXPECT_EQ(played("--save-dir " + saves + " " + path), 2);
        EXPECT_EQ(played("--save-dir " + saves + " " + path), 4);
        EXPECT_EQ(played("--save-dir " + saves + " " + path), 6);
        const std::string save = saves + "/" + saves::save_name(f.name);
        if (f.card) {
            EXPECT_EQ(scratch::read_file(path)[RECORD], 6);
            EXPECT_EQ(scratch::read_file(path + ".bak"), f.file);
            EXPECT_FALSE(scratch::exists(save));
        } else {
            EXPECT_EQ(scratch::read_file(path), f.file);
            EXPECT_EQ(scratch::read_file(save).size(), saves::SAVE_BYTES);
        }
    }
}

TEST_F(SavesHeadless, SaveDirMistakes) {
    scratch::write_file(d / "g.vms", game);
    scratch::write_file(d / "afile", Bytes{1});
    Result r = run("--save-dir " + d / "afile" + " " + d / "g.vms");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, d / "afile" + ": Not a directory\n");
    r = run("--save-dir " + d / "s" + " --load-state " + d / "g.vms");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--save-dir does not go with --load-state"), std::string::npos);
}

// A save that cannot be written: a message, the run goes to its end (its summary line), the
// status says something failed, and the save that was there is still there.
TEST_F(SavesHeadless, ReadOnlyOrFullDiskGivesAMessageAndKeepsTheOldSave) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "full");
        scratch::Disk disk(512 << 10);
        scratch::write_file(d / "g.vms", game);
        const std::string saves = disk / "saves";
        ASSERT_EQ(played("--save-dir " + saves + " " + d / "g.vms"), 2);
        const std::string save = saves + "/" + saves::save_name("g.vms");
        const Bytes before = scratch::read_file(save);
        Result r;
        if (read_only) {
            if (!disk.make_read_only()) GTEST_SKIP() << "no read-only disk here";
            r = run("--save-dir " + saves + " " + d / "g.vms");
        } else if (disk.mounted) {
            scratch::with_full_disk(disk, 0,
                                    [&] { r = run("--save-dir " + saves + " " + d / "g.vms"); });
        } else {
            // The file-size limit of the runner's own process (in 512-byte blocks for sh).
            r = run("--save-dir " + saves + " " + d / "g.vms", "ulimit -f 64; exec ");
        }
        EXPECT_EQ(r.status, 1);
        if (read_only) {
            // Found before the run, not at its first write.
            EXPECT_EQ(r.err, saves + ": Read-only file system\n");
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.err.find("the game goes on"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("ticks 60,"), std::string::npos) << r.out;
        }
        EXPECT_EQ(scratch::read_file(save), before);
        std::printf("%s made by %s\n", read_only ? "read-only disk" : "full disk",
                    disk.mounted ? "a tmpfs"
                    : read_only  ? "permissions"
                                 : "RLIMIT_FSIZE");
    }
}

// The runner plays on and on, pressing A every few ticks, so it writes its save every two
// emulated seconds; it is killed at random moments. The save is always whole: a later run
// takes it without a word.
TEST_F(SavesHeadless, SigkillWhileSavingNeverLeavesATornSave) {
    std::string keys;
    for (int t = 1; t < 40000; t += 4)
        keys += std::to_string(t) + " a down\n" + std::to_string(t + 2) + " a up\n";
    scratch::write_file(d / "many.txt", Bytes(keys.begin(), keys.end()));
    scratch::write_file(d / "g.vms", game);
    const std::string saves = d / "saves", save = saves + "/" + saves::save_name("g.vms");
    std::mt19937 rng(99);
    for (int round = 0; round < 12; round++) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string null = "/dev/null";
            freopen(null.c_str(), "w", stdout);
            execl(VMU_HEADLESS, VMU_HEADLESS, "--input", (d / "many.txt").c_str(), "--save-dir",
                  saves.c_str(), (d / "g.vms").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once a save is there (the first one takes two emulated seconds, longer in a
        // sanitizer build), any moment will do.
        for (int waited = 0; !scratch::exists(save) && waited < 3000; waited++) usleep(10000);
        usleep(std::uniform_int_distribution<useconds_t>(0, 300000)(rng));
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the runner ended by itself";
        ASSERT_TRUE(scratch::exists(save)) << "no save written in 30 s";
        const Bytes b = scratch::read_file(save);
        ASSERT_EQ(b.size(), saves::SAVE_BYTES) << "round " << round;
        ASSERT_EQ(std::memcmp(b.data() + saves::FLASH_BYTES, saves::MAGIC, 8), 0);
        const Result r = run("--save-dir " + saves + " " + d / "g.vms");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err, "") << "round " << round;
    }
}

}  // namespace
