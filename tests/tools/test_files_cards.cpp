// Cards written back by vmu-headless as a player finds them on disk: a .bak that is not this
// card's (left by an earlier card of the same name, or put there), the program's own .bak, a
// card made read-only, a card with a second hard link, and a card's mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "asm.h"
#include "formats.h"
#include "savestore.h"
#include "scratch.h"

using formats::Bytes;

namespace {

constexpr int RECORD = 0x400;  // SAVE_AT in record.s

struct Cards : ::testing::Test {
    scratch::Dir d;
    Bytes card, other;
    void SetUp() override {
        const AsmResult r = assemble_file(std::string(VMU_SOURCE_DIR) + "/tests/games/record.s");
        ASSERT_TRUE(r.ok);
        card = formats::card_with_game(r.image);
        other = card;
        other[RECORD] = 9;  // an earlier card of the same name
        const std::string keys = "20 a down\n25 a up\n35 a down\n40 a up\n60 mode down\n";
        scratch::write_file(d / "keys.txt", Bytes(keys.begin(), keys.end()));
    }
    // One game on the card, which raises its record by 2; what the program said.
    std::string play() {
        const std::string cmd = "timeout -s KILL 60 " + std::string(VMU_HEADLESS) +
                                " --ticks 200 --input '" + d / "keys.txt" + "' --save-dir '" +
                                d / "saves" + "' '" + d / "card.bin" + "' >/dev/null 2>'" +
                                d / "err" + "'";
        const int s = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << s;
        const Bytes e = scratch::read_file(d / "err");
        return std::string(e.begin(), e.end());
    }
    unsigned mode_of(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(Cards, ABackupNotMadeForThisCardIsLeftAndTheOriginalKeptBesideIt) {
    const std::string c = d / "card.bin";
    const struct {
        const char* name;
        std::function<void()> before;  // what is on disk besides the card
    } cases[] = {
        {"a .bak of an earlier card", [&] { scratch::write_file(c + ".bak", other); }},
        {"a .bak and its record of an earlier card",
         [&] {
             // The earlier card played here: its .bak and record are the program's own, but of
             // that card; then a new card of the same name came.
             scratch::write_file(c, other);
             play();
             scratch::write_file(c, card);
         }},
        {"a .bak put there in place of the program's own",
         [&] {
             scratch::write_file(c, card);
             play();  // card.bin.bak: this card; the record vouches for it
             scratch::write_file(c + ".bak", other);
             scratch::write_file(c, card);
         }},
        {"a record put there that names the card itself as its backup",
         [&] {
             scratch::write_file(c + ".bak", other);
             char rec[128];
             const unsigned long long h = saves::fnv1a(card.data(), card.size());
             std::snprintf(rec, sizeof rec, "vmu backup 1\nbackup card.bin %016llx\ncard %016llx\n",
                           h, h);
             scratch::write_file(d / ".card.bin.backup", Bytes(rec, rec + std::strlen(rec)));
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (const char* f : {"card.bin.bak", "card.bin.bak-2", ".card.bin.backup"})
            unlink((d / f).c_str());
        k.before();
        scratch::write_file(c, card);
        const Bytes stale = scratch::read_file(c + ".bak");
        const std::string said = play();
        EXPECT_NE(said.find(c + ": its original kept as card.bin.bak-2 (card.bin.bak is not of "
                                "this card)"),
                  std::string::npos)
            << said;
        EXPECT_EQ(scratch::read_file(c + ".bak"), stale);
        EXPECT_EQ(scratch::read_file(c + ".bak-2"), card);
        EXPECT_EQ(scratch::read_file(c).at(RECORD), card[RECORD] + 2);
    }
}

TEST_F(Cards, TheProgramsOwnBackupIsKeptOnceAndTrusted) {
    const std::string c = d / "card.bin";
    scratch::write_file(c, card);
    ASSERT_EQ(chmod(c.c_str(), 0640), 0);
    EXPECT_EQ(play(), "");
    EXPECT_EQ(play(), "");
    EXPECT_EQ(scratch::read_file(c + ".bak"), card);
    EXPECT_FALSE(scratch::exists(c + ".bak-2"));
    EXPECT_EQ(scratch::read_file(c).at(RECORD), card[RECORD] + 4);
    EXPECT_EQ(mode_of(c), 0640u);  // the new file keeps the old one's mode
}

TEST_F(Cards, AReadOnlyOrHardLinkedCardIsNotWrittenBack) {
    const std::string c = d / "card.bin";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string said;
    } cases[] = {
        {"0444", [&] { chmod(c.c_str(), 0444); },
         c + ": read-only (mode 0444), not written; this run plays on without writing back\n"},
        {"a second hard link", [&] { link(c.c_str(), (d / "twin.bin").c_str()); },
         c + ": has 2 hard links, which a new file would part, not written; this run plays on "
             "without writing back\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        unlink(c.c_str());
        unlink((d / "twin.bin").c_str());
        scratch::write_file(c, card);
        k.make();
        const unsigned mode = mode_of(c);
        EXPECT_EQ(play(), k.said);  // once, though the game writes its flash twice
        EXPECT_EQ(scratch::read_file(c), card);
        EXPECT_EQ(mode_of(c), mode);
        EXPECT_FALSE(scratch::exists(c + ".bak"));
    }
    EXPECT_EQ(scratch::read_file(d / "twin.bin"), card);
}

}  // namespace

namespace {

// A write killed mid-way leaves its temporary file; the next start removes it, and only it.
TEST_F(Cards, TemporaryFilesOfKilledProcessesAreRemovedAtStart) {
    scratch::write_file(d / "card.bin", card);
    // A process that made its temporary file and was killed (SIGKILL) before the rename.
    const std::string cmd =
        "sh -c 'echo part >\"$0/.card.bin.tmp-$$-0\"; kill -KILL $$' '" + d.path + "'";
    const int s = std::system(cmd.c_str());
    ASSERT_TRUE(WIFSIGNALED(s) || (WIFEXITED(s) && WEXITSTATUS(s) == 128 + SIGKILL)) << s;
    const std::string live = d / (".card.bin.tmp-" + std::to_string(getpid()) + "-3");
    scratch::write_file(live, card);                // this process still runs
    scratch::write_file(d / ".notes.tmp-x", card);  // not ours
    play();
    EXPECT_EQ(scratch::list(d.path),
              (std::vector<std::string>{
                  ".card.bin.backup", ".card.bin.tmp-" + std::to_string(getpid()) + "-3",
                  ".notes.tmp-x", "card.bin", "card.bin.bak", "err", "keys.txt", "saves"}));
}

}  // namespace
