// vmu-card as a player runs it on real files, and saved data refused by vmu-headless instead
// of being run as code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell.h"
#include "tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as an empty vector rather than failing here.
Bytes read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before a tool is started on them. An existing file is replaced whole.
void write(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Low byte first, whatever the host's own order: 0xFFFC is stored as FC FF.
void put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A pet's save as the console writes one: header at 0 (texts, one icon), payload, whole blocks.
Bytes pet_save(int payload) {
    // 128 bytes of header and 512 of icon make 640 before the payload. With a payload of 1000 that
    // is 1640 bytes, which the resize below rounds up to 2048, the 4 blocks the list test expects.
    Bytes f(128 + 512, 0);
    // The text area is filled with spaces first, so the two shorter texts copied over it stay
    // space-padded instead of ending in zeros.
    std::memset(f.data(), ' ', 0x30);
    std::memcpy(f.data(), "PET SAVE", 8);
    std::memcpy(f.data() + 0x10, "My pet, day 12", 14);
    f[0x40] = 1;
    put32(f.data() + 0x48, static_cast<uint32_t>(payload));
    // Multiplying by 7 runs through all 256 byte values before repeating, so blocks swapped or
    // lost on the way through the card would show up in a comparison.
    for (int i = 0; i < payload; i++) f.push_back(static_cast<uint8_t>(i * 7));
    f.resize((f.size() + 511) / 512 * 512, 0);
    return f;
}

// Its .vmi: resource name, checksum, description, the name on the card, data mode, the length.
Bytes pet_vmi(const Bytes& vms, const char* resource, int mode = 0) {
    Bytes v(108, 0);
    std::memcpy(v.data() + 0x50, resource, std::strlen(resource));
    const char sega[] = "SEGA";
    // The checksum is the first four letters of the resource name, each ANDed with the matching
    // letter of the key. For PETSAVE, 50 45 54 53 becomes 50 45 44 41. The name must be copied in
    // before this loop; a three-letter name such as BIG leaves a zero in the fourth place.
    for (int i = 0; i < 4; i++) v[i] = v[0x50 + i] & sega[i];
    std::memcpy(v.data() + 0x04, "My pet, day 12", 14);
    put16(v.data() + 0x44, 2026);
    v[0x46] = 12;
    v[0x47] = 25;
    // The card name fills its 12 bytes exactly, padded with spaces and with no terminator.
    std::memcpy(v.data() + 0x58, "PET_DAY12   ", 12);
    put16(v.data() + 0x64, mode);
    put32(v.data() + 0x68, static_cast<uint32_t>(vms.size()));
    return v;
}

// Each test starts with a freshly formatted card and one valid save beside its .vmi, both in the
// test's own directory. The ASSERT at the end of SetUp keeps the test body from running when the
// card could not be formatted.
class Card : public TempDir {
  protected:
    const std::string tool = VMU_CARD;
    std::string card, game, save;
    void SetUp() override {
        TempDir::SetUp();
        card = dir + "/card.bin";
        game = std::string(VMU_RUN_DIR) + "/roms/snake.vms";
        save = dir + "/PETSAVE.VMS";
        const Bytes vms = pet_save(1000);
        write(save, vms);
        write(dir + "/PETSAVE.VMI", pet_vmi(vms, "PETSAVE"));
        ASSERT_EQ(shell(tool + " format " + card).status, 0);
    }
    Result card_cmd(const std::string& args) { return shell(tool + " " + args); }
};

// The save takes 4 blocks starting at 199, the highest of the 200, and the later comparisons rely
// on that placement being repeatable.
TEST_F(Card, EveryCommandOnAGoodCard) {
    Result r = card_cmd("insert " + card + " " + game + " " + save);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(exists(card + ".bak"));  // the blank card, kept once

    r = card_cmd("list " + card);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("SNAKE         game"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PET_DAY12     data       4    199  no         2026-12-25"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("My pet, day 12"), std::string::npos);
    EXPECT_NE(r.out.find("of 200 blocks free"), std::string::npos);
    r = card_cmd("list --json " + card);
    EXPECT_NE(
        r.out.find(
            "{\"name\": \"PET_DAY12\", \"kind\": \"data\", \"blocks\": 4, \"first_block\": 199"),
        std::string::npos)
        << r.out;

    // Off the card and back, as .vms with .vmi and as .dci: the same card bytes.
    const Bytes full = read(card);
    // Both forms go through the same loop: extract, delete, insert again. Only the plain form
    // leaves a .vms that can be compared with the original save, and a .vmi next to it.
    for (const char* form : {"", " --dci"}) {
        SCOPED_TRACE(form);
        const std::string out = dir + (*form ? "/pet.dci" : "/pet.vms");
        r = card_cmd("extract " + card + " PET_DAY12 -o " + out + form);
        ASSERT_EQ(r.status, 0) << r.out;
        if (!*form) {
            EXPECT_EQ(read(out), read(save));
            EXPECT_TRUE(exists(dir + "/pet.vmi"));
        }
        ASSERT_EQ(card_cmd("delete " + card + " PET_DAY12").status, 0);
        // Without this check a delete that did nothing would let the final comparison pass.
        EXPECT_NE(read(card), full);
        r = card_cmd("insert " + card + " " + out);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read(card), full);
    }

    r = card_cmd("icon " + card + " PET_DAY12 -o " + dir + "/icon.png");
    EXPECT_EQ(r.status, 0) << r.out;
    // The size test comes first, so the second byte is read only when it exists; in a PNG
    // signature that byte is P.
    EXPECT_EQ(read(dir + "/icon.png").size() > 8 && read(dir + "/icon.png")[1] == 'P', true);
    r = card_cmd("check " + card);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no faults"), std::string::npos);
    EXPECT_EQ(card_cmd("defrag " + card).status, 0);
    EXPECT_EQ(read(card), full);  // already in one piece each

    // The card plays its game.
    r = shell(std::string(VMU_HEADLESS) + " --ticks 20 " + card);
    EXPECT_EQ(r.status, 3) << r.out;  // it ran to its tick limit
}

TEST_F(Card, RefusalsSayWhyAndWriteNothing) {
    // 640 + 120000 bytes round up to 236 blocks, more than the 200 of an empty card. That is why
    // even --replace, which counts the old save's 4 blocks as free, has to refuse it.
    const Bytes big = pet_save(120000);
    write(dir + "/BIG.VMS", big);
    write(dir + "/BIG.vmi", pet_vmi(big, "BIG"));
    Bytes bad_sum = pet_vmi(read(save), "ODD");
    // One flipped bit is enough to make the checksum disagree with the resource name.
    bad_sum[0] ^= 1;
    write(dir + "/ODD.VMS", read(save));
    write(dir + "/ODD.VMI", bad_sum);
    write(dir + "/LONE.VMS", read(save));  // saved data without its .vmi
    write(dir + "/notes.txt", Bytes(600, 'x'));
    write(dir + "/short.bin", Bytes(1000, 0));
    ASSERT_EQ(card_cmd("insert " + card + " " + save).status, 0);
    // The insert above may leave a backup. Removing it lets the loop below treat a .bak file as
    // proof that a refused command began to write.
    std::remove((card + ".bak").c_str());

    // Status 1 goes with work that was refused and 2 with a command line that could not be
    // understood. The message is matched as a part of the output, so other text around it does not
    // matter.
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"insert --replace " + card + " " + dir + "/BIG.VMS", 1,
         "no room: PET_DAY12 needs 236 blocks, the card has 200 free"},
        {"insert " + card + " " + save, 1, "a file named PET_DAY12 is on the card already"},
        {"insert " + card + " " + game + " " + dir + "/ODD.VMS", 1, "checksum"},
        {"insert " + card + " " + dir + "/LONE.VMS", 1, "saved data needs the .vmi"},
        {"insert " + card + " " + dir + "/notes.txt", 1, "not a .vms or .dci file"},
        {"extract " + card + " pet_day12", 1,
         "no file named pet_day12 on the card (did you mean PET_DAY12?)"},
        {"delete " + card + " NOTHING", 1, "no file named NOTHING"},
        {"list " + dir + "/short.bin", 1, "not a memory card (1000 bytes"},
        {"format " + card, 1, "exists already (--force"},
        {"extract " + card + " PET_DAY12 -o " + save, 1, "exists already"},
        // What is made from the card never goes over the card, --force or not.
        {"extract " + card + " PET_DAY12 --force -o " + card, 1, "is the card itself"},
        {"extract " + card + " PET_DAY12 --dci --force -o " + card, 1, "is the card itself"},
        {"icon " + card + " PET_DAY12 -o " + card, 1, "is the card itself"},
        {"list " + dir + "/none.bin", 1, "No such file or directory"},
        {"erase " + card, 2, "unknown command"},
        {"list", 2, "no card"},
        {"list " + card + " --colour", 2, "unknown option --colour"},
    };
    // One snapshot serves the whole table because no case may change the card. This includes the
    // insert whose first file is good and whose second has the bad checksum: neither may land.
    const Bytes before = read(card);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = card_cmd(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(read(card), before);
        EXPECT_FALSE(exists(card + ".bak"));
    }
    // --replace puts the new file in the old one's place.
    EXPECT_EQ(card_cmd("insert --replace " + card + " " + save).status, 0);

    // A damaged card: check names the fault and exits 1, in text and JSON.
    Bytes spoiled = read(card);
    // The allocation table is in block 254 with two bytes per block, so the entry for block 199 is
    // at 254 * 512 + 398 = 130446. Writing the free mark there breaks the save's chain at its
    // first block while its directory entry still points to it.
    put16(spoiled.data() + 254 * 512 + 2 * 199, 0xFFFC);
    write(card, spoiled);
    Result r = card_cmd("check " + card);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("PET_DAY12: block 199 is in its chain but marked free"), std::string::npos)
        << r.out;
    r = card_cmd("check --json " + card);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"ok\": false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"files\": ["), std::string::npos);
    // Defrag must refuse a card whose chains it cannot follow.
    EXPECT_EQ(card_cmd("defrag " + card).status, 1);
}

TEST_F(Card, SavedDataIsNeverRunAsCode) {
    const Bytes vms = read(save);
    write(dir + "/lower.vms", vms);
    write(dir + "/lower.vmi", pet_vmi(vms, "lower"));
    write(dir + "/alone.vms", vms);  // no .vmi: its header says it is data
    write(dir + "/snake.vms", read(game));
    // This .vmi has data mode 2 where the saves have 0, so the game must still run: having a .vmi
    // is not in itself a sign of saved data.
    write(dir + "/snake.VMI", pet_vmi(read(game), "snake", 2));  // a game's own .vmi
    // The three names cover a .vmi with an upper-case extension, one with a lower-case extension,
    // and none at all.
    for (const char* name : {"PETSAVE.VMS", "lower.vms", "alone.vms"}) {
        SCOPED_TRACE(name);
        const Result r = shell(std::string(VMU_HEADLESS) + " --ticks 20 " + dir + "/" + name);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("this file holds saved data, not a game"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"My pet, day 12\" is saved data, not a game; put it on a card with "
                             "vmu-card insert"),
                  std::string::npos)
            << r.out;
        // The emulator's reset message must be absent, which shows the refusal came before the
        // program was started.
        EXPECT_EQ(r.out.find("reseteada cpu"), std::string::npos);
    }
    EXPECT_EQ(shell(std::string(VMU_HEADLESS) + " --ticks 20 " + dir + "/snake.vms").status,
              3);  // it ran to its tick limit

    // A card of saves alone says what it holds and how to add a game.
    ASSERT_EQ(card_cmd("insert " + card + " " + save).status, 0);
    const Result r = shell(std::string(VMU_HEADLESS) + " --ticks 20 " + card);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no game on this card"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("it holds PET_DAY12; add a game with vmu-card insert"), std::string::npos)
        << r.out;
}

}  // namespace
