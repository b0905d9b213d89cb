// The game files players bring: memory cards (whole flash images) start the game their
// directory names or are refused with a message, and .dci files load like bare games.
#include <cstring>
#include <string>

#include "fakehost.h"
#include "formats.h"
#include "test_image_support.h"

using namespace imagetest;
using formats::Bytes;

namespace {

// Builds card and .dci images in memory, writes them to a temporary folder and passes them to
// loadflash, then checks the return value, the printed message and the machine state. The tests
// share one fixture, which resets the fake host before each and whose load() strips the path from
// the captured output. Failures are tested as closely as successes: a refused file must leave the
// game size alone and no image kind set.
struct CardTest : ::testing::Test {
    TempDir dir;
    void SetUp() override { fake_reset_all(); }

    // Loads the bytes as a file of that name; out is what the loader printed.
    int load(const std::string& name, const Bytes& bytes, std::string* out) {
        const std::string f = dir.write(name, bytes);
        Capture cap(dir);
        const int ok = loadflash(f.c_str());
        // The loader's line begins with the path and two more characters. They are cut off below,
        // so the cases can compare the bare message whatever the temporary folder is called.
        cap.stop();
        *out = cap.out.empty() ? "" : cap.out.substr(f.size() + 2);
        return ok;
    }
};

TEST_F(CardTest, CardsStartTheirGameOrSayWhyNot) {
    const Bytes game = pattern(3 * 512);
    struct Case {
        const char* what;
        std::string name;
        Bytes card;
        const char* message;  // "" when it loads
    } cases[] = {
        {"game behind a data file", "card.bin", formats::card_with_game(game), ""},
        {"any name, any case", "Card.VMU", formats::card_with_game(game), ""},
        {"a flash dump named .vms", "dump.vms", formats::card_with_game(game), ""},
        {"formatted, data only", "data.bin", formats::blank_card(), "no game on this card"},
        {"never formatted", "zero.bin", Bytes(128 * 1024, 0),
         "the card's root block or directory is damaged"},
        {"erased flash", "ff.vmu", Bytes(128 * 1024, 0xFF),
         "the card's root block or directory is damaged"},
    };
    Bytes elsewhere = formats::blank_card();
    // Unlike the cards that load, this one has a game entry which the loader finds but refuses, so
    // it must report the game and not the root block.
    formats::add_file(elsewhere, flashfs::GAME_ENTRY, "MOVED", 10, game, 0);
    Bytes bad_fat = formats::card_with_game(game);
    // The 128 KiB card has 256 blocks of 512 bytes, numbered 0 to 255, so 256 is the first number
    // outside it.
    flashfs::put16(bad_fat.data() + flashfs::ROOT + flashfs::ROOT_FAT, 256);
    // Gives the "formatted, data only" case its file. The index depends on the order of the table:
    // a row inserted before it would change another card.
    formats::add_file(cases[3].card, flashfs::DATA_ENTRY, "ONLYDATA", 100, Bytes(1024, 1), 0);

    // The same in both profiles: a card's game is started as the handheld's firmware does.
    for (const Case& c : cases)
        for (Profile profile : {Profile::Default, Profile::Hardware}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(profile == Profile::Hardware ? "hardware" : "default");
            vm.profile = profile;
            std::string out;
            // A marker value no load here produces: a refusal must leave it, and a success must
            // replace it with 3 * 512 = 1536.
            vm.gamesize = 4444;
            const bool loads = !*c.message;
            EXPECT_EQ(load(c.name, c.card, &out), loads ? 1 : 0);
            EXPECT_EQ(out, loads ? "" : std::string(c.message) + "\n");
            EXPECT_EQ(vm.session.image_kind, loads ? ImageKind::Dump : ImageKind::None);
            EXPECT_EQ(vm.gamesize, loads ? 3 * 512 : 4444);
            if (loads) {
                // The whole card is compared, so the directory and data files must arrive
                // unchanged along with the game.
                EXPECT_EQ(std::memcmp(vm.flash, c.card.data(), FLASH_SIZE), 0);
            }
        }
    vm.profile = Profile::Default;
    for (const Bytes* card : {&elsewhere, &bad_fat}) {
        std::string out;
        EXPECT_EQ(load("odd.bin", *card, &out), 0);
        // The loop runs over pointers, so the address tells which of the two cards is being
        // tested.
        EXPECT_EQ(out, card == &elsewhere ? "the card's game is damaged\n"
                                          : "the card's root block or directory is damaged\n");
        EXPECT_EQ(vm.session.load_fault,
                  card == &elsewhere ? LoadFault::GameDamaged : LoadFault::RootDamaged);
    }
}

TEST_F(CardTest, DciGameLoadsLikeABareGameUnderItsOwnEntry) {
    host.set_local(2024, 3, 9, 14, 5, 7, 6);
    // 2460 bytes of game take five blocks, so gamesize is expected to round up to 2560.
    const Bytes game = pattern(5 * 512 - 100);  // the last block partly filled
    const Bytes file = formats::dci(flashfs::GAME_ENTRY, "PETGAME", game);
    for (const char* name : {"pet.dci", "PET.DCI", "pet.Dci"}) {
        SCOPED_TRACE(name);
        std::string out;
        ASSERT_EQ(load(name, file, &out), 1) << out;
        EXPECT_EQ(vm.session.image_kind, ImageKind::Dci);
        EXPECT_EQ(vm.gamesize, 5 * 512);
        EXPECT_EQ(std::memcmp(vm.flash, game.data(), game.size()), 0);
        int stray = 0;
        // From byte 2460 up to the file system the flash must be zero: this covers both the rest
        // of the last block and the unused blocks.
        for (int i = static_cast<int>(game.size()); i < flashfs::FS_START; i++)
            stray += vm.flash[i] != 0;
        EXPECT_EQ(stray, 0);
        // The directory holds the file's own entry, and the card walk finds it.
        EXPECT_EQ(std::memcmp(vm.flash + 253 * 512, file.data(), 32), 0);
        const GameSearch s = find_game(vm.flash);
        // The entry sits at the start of block 253, byte 129536, where the first 32 bytes of the
        // file were just compared.
        EXPECT_EQ(s.entry, 253 * 512);
        EXPECT_EQ(s.blocks, 5);
    }
}

TEST_F(CardTest, BadDciFilesAreRefusedWithAMessage) {
    const Bytes game = pattern(3 * 512);
    Bytes cut = formats::dci(flashfs::GAME_ENTRY, "CUT", game);
    // One missing byte is enough for the file to be refused.
    cut.resize(cut.size() - 1);
    Bytes huge = formats::dci(flashfs::GAME_ENTRY, "HUGE", pattern(512));
    flashfs::put16(huge.data() + flashfs::E_SIZE, 241);  // would reach the file system
    Bytes none = formats::dci(flashfs::GAME_ENTRY, "NONE", pattern(512));
    // This file and the one before carry a single block of data; just the size in the entry is
    // altered.
    flashfs::put16(none.data() + flashfs::E_SIZE, 0);
    Bytes free_entry = formats::dci(flashfs::GAME_ENTRY, "FREE", game);
    // A zero first byte marks the directory entry as free, so there is no file for it to describe.
    free_entry[0] = 0;
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"saved data", formats::dci(flashfs::DATA_ENTRY, "SAVE", game),
         "this .dci file holds saved data, not a game"},
        {"cut short", cut, "damaged .dci file"},
        {"only part of the entry", Bytes(20, 0xCC), "damaged .dci file"},
        {"empty", Bytes{}, "damaged .dci file"},
        {"241 blocks", huge, "damaged .dci file"},
        {"0 blocks", none, "damaged .dci file"},
        {"not a file entry", free_entry, "damaged .dci file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        // Set again for each case, so that one case cannot hide a change made by another.
        vm.gamesize = 4444;
        EXPECT_EQ(load("bad.dci", c.file, &out), 0);
        EXPECT_EQ(out, std::string(c.message) + "\n");
        EXPECT_EQ(vm.gamesize, 4444);
        EXPECT_EQ(vm.session.image_kind, ImageKind::None);
    }
}

}  // namespace
