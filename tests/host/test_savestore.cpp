// Saves and cards on real files: every form a player brings is loaded, changed as a game's
// firmware writes change it, written and loaded again; saves that do not fit are set aside;
// full and read-only disks and SIGKILL lose nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "cpu.h"
#include "fakehost.h"
#include "formats.h"
#include "savestore.h"
#include "scratch.h"

using formats::Bytes;

namespace {

Bytes game_bytes(int n, uint8_t seed) {
    Bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 5 + seed);
    return b;
}

constexpr int RECORD = 0x300;  // where the "game" keeps its record, inside its first blocks

struct SaveTest : ::testing::Test {
    scratch::Dir d;
    saves::Store store;
    std::vector<std::string> said;

    void SetUp() override {
        fake_reset_all();
        store.dir = d / "saves";
        store.say = [this](const std::string& m) { said.push_back(m); };
    }

    // Loads the file and begins its save, as a host does before the reset.
    bool start(const std::string& path) {
        if (!loadflash(path.c_str())) return false;
        saves::begin(store, path);
        return true;
    }
    // What a game's firmware write does.
    void play(uint8_t record) {
        vm.flash[RECORD] = record;
        vm.session.flash_writes++;
    }
    std::string save_of(const std::string& name) {
        return store.dir + "/" + saves::save_name(name);
    }
};

TEST(SaveName, KeepsTheNameAndTellsApartWhatAFileSystemMightNot) {
    const std::string a = saves::save_name("snake.vms");
    EXPECT_EQ(a.substr(0, 10), "snake.vms.");
    EXPECT_EQ(a.size(), 10u + 16 + 4);
    EXPECT_EQ(a.substr(a.size() - 4), ".sav");
    EXPECT_NE(saves::save_name("Snake.vms"), a);
    const std::string long1(240, 'x'), long2 = std::string(239, 'x') + "y";
    EXPECT_EQ(saves::save_name(long1).size(), 200u + 1 + 16 + 4);
    EXPECT_NE(saves::save_name(long1), saves::save_name(long2));
}

// Every form: load, play, write at the end, load again and find the record. Game files stay
// as they were; a card carries the record itself and its original is kept once.
TEST_F(SaveTest, EveryFormLoadsPlaysWritesAndReloads) {
    const Bytes game = game_bytes(3 * 512, 1);
    const Bytes card = formats::card_with_game(game);
    Bytes long_card = card;
    long_card.resize(card.size() + 512, 0xEE);
    const struct {
        std::string name;
        Bytes file;
        bool card;
    } forms[] = {
        {"bare.vms", game, false},
        {"dump.vms", card, false},
        {"pet.dci", formats::dci(flashfs::GAME_ENTRY, "PET", game), false},
        {"card.bin", card, true},
        {"CARD2.VMU", card, true},
        {"short.bin", game, false},      // a bare game, whatever its name
        {"long.vmu", long_card, false},  // not 128 KiB: not written back
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string path = d / f.name;
        scratch::write_file(path, f.file);
        ASSERT_TRUE(start(path));
        EXPECT_EQ(store.target, f.card ? saves::Target::Card : saves::Target::SaveFile);
        play(0x42);
        EXPECT_TRUE(saves::end(store));

        ASSERT_TRUE(start(path));
        EXPECT_EQ(vm.flash[RECORD], 0x42);
        play(0x43);
        EXPECT_TRUE(saves::end(store));
        if (f.card) {
            EXPECT_EQ(scratch::read_file(path).size(), 131072u);
            EXPECT_EQ(scratch::read_file(path)[RECORD], 0x43);
            EXPECT_EQ(scratch::read_file(path + ".bak"), f.file);  // the original, once
            EXPECT_FALSE(scratch::exists(save_of(f.name)));
        } else {
            EXPECT_EQ(scratch::read_file(path), f.file);
            EXPECT_EQ(scratch::read_file(save_of(f.name)).size(), saves::SAVE_BYTES);
            EXPECT_FALSE(scratch::exists(path + ".bak"));
        }
        ASSERT_TRUE(start(path));
        EXPECT_EQ(vm.flash[RECORD], 0x43);
        saves::end(store);
    }
    EXPECT_EQ(said, std::vector<std::string>{});
}

TEST_F(SaveTest, NothingChangedNothingWritten) {
    scratch::write_file(d / "g.vms", game_bytes(2048, 2));
    ASSERT_TRUE(start(d / "g.vms"));
    vm.session.flash_writes++;  // the same bytes written again
    EXPECT_TRUE(saves::end(store));
    EXPECT_FALSE(scratch::exists(store.dir));
}

TEST_F(SaveTest, SavingOffReadsAndWritesNothing) {
    scratch::write_file(d / "g.vms", game_bytes(2048, 2));
    ASSERT_TRUE(start(d / "g.vms"));
    play(7);
    ASSERT_TRUE(saves::end(store));
    store.dir.clear();
    ASSERT_TRUE(start(d / "g.vms"));
    EXPECT_NE(vm.flash[RECORD], 7);
    play(8);
    EXPECT_TRUE(saves::end(store));
    store.dir = d / "saves";
    ASSERT_TRUE(start(d / "g.vms"));
    EXPECT_EQ(vm.flash[RECORD], 7);
}

// Writes come in bursts; the save is written once the firmware has been quiet for a second,
// and never later than two seconds after the first write not yet on disk.
TEST_F(SaveTest, WrittenWithinTwoSecondsOfTheLastWrite) {
    const struct {
        const char* what;
        std::vector<int64_t> writes;  // ms
        int64_t written_by;           // first poll time (10 ms steps) at which the save is there
    } cases[] = {
        {"one write", {100}, 1100},
        {"a burst", {100, 110, 120, 400}, 1400},
        {"writing on and on", {0, 300, 600, 900, 1200, 1500, 1800, 2100}, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::write_file(d / "g.vms", game_bytes(2048, 3));
        std::remove(save_of("g.vms").c_str());
        ASSERT_TRUE(start(d / "g.vms"));
        int64_t seen = -1;
        size_t next = 0;
        for (int64_t t = 0; t <= 4000 && seen < 0; t += 10) {
            if (next < c.writes.size() && c.writes[next] == t) play(static_cast<uint8_t>(++next));
            saves::poll(store, t);
            if (scratch::exists(save_of("g.vms"))) seen = t;
        }
        EXPECT_EQ(seen, c.written_by);
        saves::end(store);
    }
}

TEST_F(SaveTest, SavesThatDoNotFitAreSetAsideAndTheGameStartsAfresh) {
    const Bytes game = game_bytes(2048, 4);
    scratch::write_file(d / "g.vms", game);
    ASSERT_TRUE(start(d / "g.vms"));
    play(9);
    saves::end(store);
    const Bytes good = scratch::read_file(save_of("g.vms"));
    Bytes wrong_magic = good;
    wrong_magic[saves::FLASH_BYTES] ^= 1;
    Bytes short_save(good.begin(), good.end() - 1);

    const struct {
        const char* what;
        Bytes save;
        Bytes game;  // the game file at the next load
        const char* kept_as;
        const char* message;
    } cases[] = {
        {"changed game", good, game_bytes(2048, 5), ".old",
         "the save of an earlier version of g.vms"},
        {"changed again", good, game_bytes(2048, 6), ".old-2", "the save of an earlier version"},
        {"wrong size", short_save, game, ".bad", "a damaged save"},
        {"wrong trailer", wrong_magic, game, ".bad-2", "a damaged save"},
        {"empty", Bytes{}, game, ".bad-3", "a damaged save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        said.clear();
        scratch::write_file(save_of("g.vms"), c.save);
        scratch::write_file(d / "g.vms", c.game);
        ASSERT_TRUE(start(d / "g.vms"));
        EXPECT_NE(vm.flash[RECORD], 9);  // afresh
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("set aside as " + saves::save_name("g.vms") + c.kept_as),
                  std::string::npos)
            << said[0];
        EXPECT_EQ(scratch::read_file(save_of("g.vms") + c.kept_as), c.save);
        EXPECT_FALSE(scratch::exists(save_of("g.vms")));
        saves::end(store);
    }
}

TEST_F(SaveTest, AnUnreadableSaveIsLeftAloneAndNotOverwritten) {
    scratch::write_file(d / "g.vms", game_bytes(2048, 4));
    mkdir(store.dir.c_str(), 0777);
    mkdir(save_of("g.vms").c_str(), 0777);  // a folder where the save should be
    ASSERT_TRUE(start(d / "g.vms"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("not saved this time"), std::string::npos) << said[0];
    play(1);
    EXPECT_TRUE(saves::end(store));
    struct stat st;
    ASSERT_EQ(stat(save_of("g.vms").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A save or card that cannot be written: a message once, the game goes on, and nothing that was
// on disk is lost. Tried again on the next write, and it works once there is room.
TEST_F(SaveTest, FullOrReadOnlyDisksGiveAMessageAndLoseNothing) {
    for (const bool read_only : {false, true}) {
        for (const bool card : {false, true}) {
            SCOPED_TRACE(std::string(card ? "card" : "save") +
                         (read_only ? ", read-only" : ", full"));
            said.clear();
            scratch::Disk disk(512 << 10);
            const std::string name = card ? "c.bin" : "g.vms";
            store.dir = card ? d / "saves" : disk / "saves";
            const std::string path = card ? disk / name : d / name;
            const Bytes file =
                card ? formats::card_with_game(game_bytes(1536, 7)) : game_bytes(2048, 7);
            scratch::write_file(path, file);
            ASSERT_TRUE(start(path));
            play(1);
            ASSERT_TRUE(saves::end(store));  // an old save (or the .bak) is there
            const Bytes before = scratch::read_file(card ? path : save_of(name));
            ASSERT_TRUE(start(path));
            if (read_only && !disk.make_read_only()) GTEST_SKIP() << "no read-only disk here";
            play(2);
            bool ok = true;
            auto attempt = [&] {
                for (int64_t t = 0; t <= 5000; t += 10) saves::poll(store, t);
                ok = saves::end(store);
            };
            if (read_only)
                attempt();
            else
                scratch::with_full_disk(disk, 1000, attempt);
            EXPECT_FALSE(ok);
            ASSERT_EQ(said.size(), 1u);  // said once, not at every attempt
            EXPECT_NE(said[0].find("the game goes on"), std::string::npos) << said[0];
            EXPECT_EQ(scratch::read_file(card ? path : save_of(name)), before);
            if (!read_only) {
                const std::vector<std::string> want =
                    card ? std::vector<std::string>{".c.bin.backup", "c.bin", "c.bin.bak"}
                         : std::vector<std::string>{saves::save_name(name)};
                EXPECT_EQ(scratch::list(card ? disk.path : store.dir), want);
            }
        }
    }
}

TEST_F(SaveTest, ACardWhoseBackupCannotBeMadeIsNotWritten) {
    const Bytes card = formats::card_with_game(game_bytes(1536, 8));
    scratch::write_file(d / "c.bin", card);
    // Every name a backup may take is taken, and not by a backup.
    mkdir((d / "c.bin.bak").c_str(), 0777);
    for (int n = 2; n <= 100; n++) mkdir((d / ("c.bin.bak-" + std::to_string(n))).c_str(), 0777);
    ASSERT_TRUE(start(d / "c.bin"));
    play(3);
    EXPECT_FALSE(saves::end(store));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the card is left as it was"), std::string::npos) << said[0];
    EXPECT_EQ(scratch::read_file(d / "c.bin"), card);
}

// A child plays and saves over and over and is killed at random moments: the save on disk is
// always whole, one record or the next, and loads without a word.
TEST_F(SaveTest, SigkillWhileSavingLeavesTheOldSaveOrTheNew) {
    const std::string path = d / "g.vms";
    scratch::write_file(path, game_bytes(4096, 9));
    ASSERT_TRUE(start(path));
    play(0);
    saves::end(store);
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            start(path);
            for (uint8_t k = 1;; k++) {
                std::memset(vm.flash, k, 4096);  // the whole game area: a torn save would show
                vm.session.flash_writes++;
                saves::flush(store);
            }
        }
        usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(rng));
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        said.clear();
        ASSERT_TRUE(start(path));
        EXPECT_EQ(said, std::vector<std::string>{}) << "round " << round;
        int mixed = 0;
        for (int i = 1; i < 4096; i++) mixed += vm.flash[i] != vm.flash[0];
        ASSERT_TRUE(mixed == 0 || vm.flash[0] == game_bytes(4096, 9)[0]) << "round " << round;
        saves::end(store);
    }
}

}  // namespace
