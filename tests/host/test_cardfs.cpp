// A memory card's file system: faults found by check, changes refused whole, defragmenting,
// and files taken off a card and put back giving the same card.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cardfs.h"
#include "vmsfile.h"

using cardfs::Bytes;
using namespace flashfs;

namespace {

// tm counts years from 1900 and months from 0, so this is Friday, 25 December 2026, at 10:00.
std::tm a_day() {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 25;
    tm.tm_hour = 10;
    tm.tm_wday = 5;
    return tm;
}

// A data file: a header at 0 with one icon, then n bytes of payload.
Bytes data_file(const char* title, int n, uint8_t fill) {
    Bytes f(vmsfile::HEADER_BYTES + vmsfile::ICON_BYTES, 0);
    // The text fields before H_CREATOR are padded with spaces, and the title is then written over
    // part of them, without its terminating zero.
    std::memset(f.data(), ' ', vmsfile::H_CREATOR);
    std::memcpy(f.data() + vmsfile::H_DC_TEXT, title, std::strlen(title));
    f[vmsfile::H_ICONS] = 1;
    put16(f.data() + vmsfile::H_PALETTE + 2, 0xF0F0);  // colour 1: opaque green
    f[vmsfile::H_ICON_DATA] = 0x01;                    // dot (1, 0) in colour 1
    // The payload's length is stored low byte first: 300 is 0x012C, so 0x2C and then 0x01. The
    // file itself is longer by the header and the icon, 128 + 512 = 640 bytes.
    f[vmsfile::H_DATA_BYTES] = static_cast<uint8_t>(n & 0xFF);
    f[vmsfile::H_DATA_BYTES + 1] = static_cast<uint8_t>(n >> 8);
    f.resize(f.size() + n, fill);
    return f;
}

// A game: code in block 0, its header in block 1.
Bytes game_file(int blocks) {
    // Needs at least 2 blocks: the header is written from BLOCK_SIZE on, which is past the end of
    // a one-block buffer.
    Bytes g(static_cast<size_t>(blocks) * BLOCK_SIZE, 0x5A);
    g[0] = 0x2A;  // jmpf $0200
    g[1] = 0x02;
    g[2] = 0x00;
    std::memset(g.data() + BLOCK_SIZE, ' ', vmsfile::H_CREATOR);
    std::memcpy(g.data() + BLOCK_SIZE + vmsfile::H_DC_TEXT, "A GAME", 6);
    return g;
}

// A directory entry as a caller of insert hands it over: the first block and the size stay 0, and
// insert works them out. The name must fit in NAME_LEN and is padded with spaces. The time is in
// BCD and matches a_day(), except that its weekday counts from Monday as 0, so Friday is 4 here
// and 5 in tm_wday.
cardfs::Entry entry(uint8_t type, const char* name) {
    cardfs::Entry e{};
    e[E_TYPE] = type;
    std::memset(e.data() + E_NAME, ' ', NAME_LEN);
    std::memcpy(e.data() + E_NAME, name, std::strlen(name));
    e[E_HEADER] = type == GAME_ENTRY ? 1 : 0;
    const uint8_t time[TIME_LEN] = {0x20, 0x26, 0x12, 0x25, 0x10, 0x00, 0x00, 0x04};
    std::memcpy(e.data() + E_TIME, time, TIME_LEN);
    return e;
}

// A card with a 3-block game and data files of 2 and 5 blocks.
Bytes full_card() {
    // The other tests rely on the layout this order gives: the game in blocks 0 to 2, SAVE_A in
    // 199 and 198, SAVE_B from 197 down to 193. The checks are EXPECT and not ASSERT, since ASSERT
    // returns without a value and cannot be used in a function that returns one.
    Bytes c = cardfs::format(a_day());
    std::string why;
    EXPECT_TRUE(cardfs::insert(&c, entry(GAME_ENTRY, "GAME"), game_file(3), false, &why)) << why;
    EXPECT_TRUE(
        cardfs::insert(&c, entry(DATA_ENTRY, "SAVE_A"), data_file("First", 300, 1), false, &why))
        << why;
    EXPECT_TRUE(
        cardfs::insert(&c, entry(DATA_ENTRY, "SAVE_B"), data_file("Second", 1900, 2), false, &why))
        << why;
    return c;
}

// The table has two bytes for each block b, holding the next block of the file, or FREE, or
// END_OF_CHAIN.
int fat(const Bytes& c, int b) {
    return get16(c.data() + FAT_BLOCK * BLOCK_SIZE + 2 * b);
}
void set_fat(Bytes& c, int b, int v) {
    put16(c.data() + FAT_BLOCK * BLOCK_SIZE + 2 * b, v);
}
cardfs::File file(const Bytes& c, const char* name) {
    cardfs::File f;
    EXPECT_TRUE(cardfs::find(c, name, &f)) << name;
    return f;
}

TEST(CardFs, FilesGoWhereTheFirmwarePutsThem) {
    const Bytes c = full_card();
    EXPECT_TRUE(cardfs::check(c).empty());
    std::vector<cardfs::File> files;
    std::string why;
    ASSERT_TRUE(cardfs::list(c, &files, &why));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].first_block, 0);  // the game from block 0
    EXPECT_EQ(files[0].title, "A GAME");
    EXPECT_EQ(files[1].first_block, 199);  // data from the top down
    // SAVE_A takes 640 + 300 = 940 bytes, so 2 blocks, 199 and 198, and SAVE_B follows at 197. Its
    // 640 + 1900 = 2540 bytes fill 5 blocks.
    EXPECT_EQ(files[2].first_block, 197);
    EXPECT_EQ(fat(c, 197), 196);
    EXPECT_EQ(files[2].blocks, 5);
    EXPECT_EQ(files[1].title, "First");
    EXPECT_EQ(files[1].date, "2026-12-25 10:00:00");
    // 200 blocks for files, less 3, 2 and 5.
    EXPECT_EQ(cardfs::free_blocks(c), 190);
}

TEST(CardFs, CheckNamesEachFault) {
    // Each spoil makes one change to a fresh full_card(). SAVE_B's chain there is 197, 196, 195,
    // 194, 193: freeing 196 breaks it, and pointing 194 back to 196 closes a loop. Pointing the
    // game's block 1 at 196 puts that block in two files, and block 50 marked as a chain's end
    // belongs to no file.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        const char* names;
    } cases[] = {
        {"a broken chain", [](Bytes& c) { set_fat(c, 196, FREE); },
         "SAVE_B: block 196 is in its chain but marked free"},
        {"a loop", [](Bytes& c) { set_fat(c, 194, 196); }, "SAVE_B: its chain loops at block 196"},
        {"a cross-link", [](Bytes& c) { set_fat(c, 1, 196); }, "in the chains of both"},
        {"an entry past the end",
         [](Bytes& c) { put16(c.data() + file(c, "SAVE_A").entry + E_FIRST, 230); },
         "SAVE_A: its first block 230 lies past the files' blocks"},
        {"a chain longer than its entry",
         [](Bytes& c) { put16(c.data() + file(c, "SAVE_B").entry + E_SIZE, 4); },
         "SAVE_B: its entry gives 4 blocks, its chain has 5"},
        {"a root block of another format",
         [](Bytes& c) { put16(c.data() + ROOT + ROOT_DIR_BLOCKS, 12); },
         "root block: another format (the directory's length is 12"},
        {"an unformatted root", [](Bytes& c) { c[ROOT + 3] = 0; }, "root block: not formatted"},
        {"lost blocks", [](Bytes& c) { set_fat(c, 50, END_OF_CHAIN); }, "used by no file: 50"},
        {"a game elsewhere", [](Bytes& c) { put16(c.data() + file(c, "GAME").entry + E_FIRST, 1); },
         "GAME: a game must start at block 0"},
        {"a name twice",
         [](Bytes& c) { std::memcpy(c.data() + file(c, "SAVE_B").entry + E_NAME, "SAVE_A", 6); },
         "SAVE_A: the name is used twice"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes c = full_card();
        k.spoil(c);
        const std::vector<std::string> p = cardfs::check(c);
        std::string all;
        // One change can lead to several messages, so the expected text is looked for in all of
        // them together.
        for (const std::string& s : p) all += s + "\n";
        EXPECT_NE(all.find(k.names), std::string::npos) << all;
        // A card with faults is changed by nothing.
        const Bytes before = c;
        std::string why;
        EXPECT_FALSE(cardfs::defrag(&c, &why));
        EXPECT_FALSE(
            cardfs::insert(&c, entry(DATA_ENTRY, "NEW"), data_file("x", 10, 3), false, &why));
        EXPECT_NE(why.find("vmu-card check"), std::string::npos) << why;
        EXPECT_EQ(c, before);
    }
}

TEST(CardFs, RefusedChangesLeaveTheCardAsItWas) {
    // BIG has 640 + 191 * 512 = 98432 bytes, a quarter block over 192, so it needs 193. The
    // one-block game is given the name GAME and replace, so that neither the taken name nor the
    // second game can be the reason for refusing it, and its length is what remains.
    struct Case {
        const char* what;
        cardfs::Entry e;
        Bytes data;
        bool replace;
        const char* says;
    } cases[] = {
        {"no room", entry(DATA_ENTRY, "BIG"), data_file("big", 191 * 512, 4), false,
         "no room: BIG needs 193 blocks, the card has 190 free"},
        {"the name taken", entry(DATA_ENTRY, "SAVE_A"), data_file("again", 10, 4), false,
         "a file named SAVE_A is on the card already (--replace"},
        {"a second game", entry(GAME_ENTRY, "OTHER"), game_file(2), false,
         "the card holds a game already (GAME)"},
        {"a one-block game", entry(GAME_ENTRY, "GAME"), Bytes(512, 0x2A), true,
         "cannot start (2 to 200)"},
        {"an empty file", entry(DATA_ENTRY, "EMPTY"), Bytes(), false, "EMPTY: an empty file"},
        {"no name", entry(DATA_ENTRY, ""), data_file("x", 10, 4), false, "a file needs a name"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes c = full_card();
        const Bytes before = c;
        std::string why;
        EXPECT_FALSE(cardfs::insert(&c, k.e, k.data, k.replace, &why));
        EXPECT_NE(why.find(k.says), std::string::npos) << why;
        // The whole image is compared, so a block, table entry or directory entry written before
        // the refusal would show.
        EXPECT_EQ(c, before);
    }
    // A game needs blocks 0.. free: data in the way is named, and defrag moves it up.
    Bytes c = cardfs::format(a_day());
    std::string why;
    // Builds a 200-block file by hand, the chain running up from 0 to 199. The entry's first block
    // is 0 already, as entry() leaves it, and the entry goes in the first slot of block DIR_LAST.
    // Removing the file must free the whole chain, or LOW would not fit afterwards.
    for (int i = 0; i < 199; i++) set_fat(c, i, i + 1);  // nearly full of one data file
    set_fat(c, 199, END_OF_CHAIN);
    cardfs::Entry big = entry(DATA_ENTRY, "HUGE");
    put16(big.data() + E_SIZE, 200);
    std::memcpy(c.data() + DIR_LAST * BLOCK_SIZE, big.data(), big.size());
    ASSERT_TRUE(cardfs::remove(&c, "HUGE", &why));
    // LOW has 640 + 190 * 512 = 97920 bytes, so 192 blocks, taken from 199 down to 8. Blocks 0 to
    // 7 stay free, and a 12-block game meets block 8.
    ASSERT_TRUE(
        cardfs::insert(&c, entry(DATA_ENTRY, "LOW"), data_file("low", 190 * 512, 5), false, &why));
    EXPECT_FALSE(cardfs::insert(&c, entry(GAME_ENTRY, "GAME"), game_file(12), false, &why));
    EXPECT_NE(why.find("the game needs blocks 0-11 free, and block 8 is in use"), std::string::npos)
        << why;
}

TEST(CardFs, DefragKeepsEveryFileByteForByte) {
    Bytes c = full_card();
    std::string why;
    // Free a hole between the data files, then fill it and more: SAVE_C is in two pieces.
    ASSERT_TRUE(cardfs::remove(&c, "SAVE_A", &why));
    // 640 + 1500 = 2140 bytes need 5 blocks. The removal left 199 and 198 free, and SAVE_B still
    // holds 197 to 193, so the chain is 199, 198, 192, 191, 190.
    ASSERT_TRUE(
        cardfs::insert(&c, entry(DATA_ENTRY, "SAVE_C"), data_file("Third", 1500, 7), false, &why));
    const cardfs::File frag = file(c, "SAVE_C");
    EXPECT_EQ(frag.first_block, 199);
    EXPECT_EQ(fat(c, 198), 192);  // the hole, then below SAVE_B

    Bytes before_c, before_b, before_g;
    // The contents are read before defrag, because a File found earlier holds block numbers that
    // defrag may change; the loop below looks each file up again for the same reason.
    ASSERT_TRUE(cardfs::read_file(c, frag, &before_c, &why));
    ASSERT_TRUE(cardfs::read_file(c, file(c, "SAVE_B"), &before_b, &why));
    ASSERT_TRUE(cardfs::read_file(c, file(c, "GAME"), &before_g, &why));
    ASSERT_TRUE(cardfs::defrag(&c, &why)) << why;
    EXPECT_TRUE(cardfs::check(c).empty());
    const std::pair<const char*, const Bytes*> files[] = {
        {"GAME", &before_g}, {"SAVE_B", &before_b}, {"SAVE_C", &before_c}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const cardfs::File f = file(c, name);
        Bytes now;
        ASSERT_TRUE(cardfs::read_file(c, f, &now, &why));
        EXPECT_EQ(now, *bytes);
        // A game must lie in ascending blocks from 0, while data runs downwards, so the expected
        // link is b + 1 or b - 1.
        const int step = f.game ? 1 : -1;
        // Stops one short of the length, since the last block holds the end mark and not a link: 5
        // blocks have 4 links.
        for (int k = 0, b = f.first_block; k + 1 < f.blocks; k++, b += step)
            EXPECT_EQ(fat(c, b), b + step);
    }
    // In directory order from the top: SAVE_C took SAVE_A's place there.
    EXPECT_EQ(file(c, "SAVE_C").first_block, 199);
    // SAVE_C now fills 199 to 195, so SAVE_B begins at 194.
    EXPECT_EQ(file(c, "SAVE_B").first_block, 194);
    EXPECT_EQ(cardfs::free_blocks(c), 200 - 3 - 5 - 5);
}

// Each file goes through a .vmi with its data and then through a .dci, and is inserted over
// itself. Comparing whole cards means that the name, type, date, directory slot and block numbers
// must all survive, not just the contents.
TEST(CardFs, OffTheCardAndBackGivesTheSameCard) {
    const Bytes card = full_card();
    for (const char* name : {"GAME", "SAVE_A", "SAVE_B"}) {
        SCOPED_TRACE(name);
        const cardfs::File f = file(card, name);
        Bytes data;
        std::string why;
        ASSERT_TRUE(cardfs::read_file(card, f, &data, &why));

        uint8_t vmi[vmsfile::VMI_BYTES];
        cardfs::to_vmi(f, data, "FILE", vmi);
        EXPECT_TRUE(vmsfile::vmi_valid(vmi));
        cardfs::Entry e;
        ASSERT_TRUE(cardfs::from_vmi(vmi, data, &e, &why)) << why;
        Bytes c = card;
        // Replace is needed because the file is still on the card. Its old blocks must count as
        // free for the new copy, or it would land elsewhere and the cards would differ.
        ASSERT_TRUE(cardfs::insert(&c, e, data, true, &why)) << why;
        EXPECT_EQ(c, card);

        Bytes back;
        ASSERT_TRUE(cardfs::from_dci(cardfs::to_dci(f, data), &e, &back, &why)) << why;
        EXPECT_EQ(back, data);
        // Starts again from the untouched card, so the .dci result does not lean on the insert
        // before it.
        c = card;
        ASSERT_TRUE(cardfs::insert(&c, e, back, true, &why)) << why;
        EXPECT_EQ(c, card);
    }
}

TEST(CardFs, WhatAVmiClaimsMustHold) {
    const Bytes card = full_card();
    const cardfs::File f = file(card, "SAVE_A");
    Bytes data;
    std::string why;
    ASSERT_TRUE(cardfs::read_file(card, f, &data, &why));
    uint8_t vmi[vmsfile::VMI_BYTES];
    cardfs::to_vmi(f, data, "SAVE", vmi);
    // A case may spoil the .vmi, the data or both. SAVE_A's 940 bytes come off the card as 2 whole
    // blocks, so the .vmi gives 1024 and dropping one byte leaves 1023.
    struct Case {
        const char* what;
        std::function<void(uint8_t*, Bytes&)> spoil;
        const char* says;
    } cases[] = {
        {"a wrong checksum", [](uint8_t* v, Bytes&) { v[0] ^= 1; }, "checksum"},
        {"another length", [](uint8_t*, Bytes& d) { d.pop_back(); },
         "the .vmi gives 1024 bytes, the .vms has 1023"},
        {"data called a game", [](uint8_t* v, Bytes&) { v[vmsfile::V_MODE] |= vmsfile::MODE_GAME; },
         "the .vmi says a game, but the .vms is saved data"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        uint8_t v[vmsfile::VMI_BYTES];
        // Fresh copies for each case keep one fault from carrying over and hiding the next.
        std::memcpy(v, vmi, sizeof v);
        Bytes d = data;
        k.spoil(v, d);
        cardfs::Entry e;
        EXPECT_FALSE(cardfs::from_vmi(v, d, &e, &why));
        EXPECT_NE(why.find(k.says), std::string::npos) << why;
    }
    cardfs::Entry e;
    // A bare .vms has no directory entry with it; one can be made up for a game, but this file is
    // saved data and is refused.
    EXPECT_FALSE(cardfs::game_entry("save", data, a_day(), &e, &why));
    EXPECT_NE(why.find("saved data needs the .vmi"), std::string::npos);
    // 40 bytes cannot hold a directory entry and even one 512-byte block.
    EXPECT_FALSE(cardfs::from_dci(Bytes(40, 0xCC), &e, &data, &why));
}

TEST(CardFs, IconFramesInTheirPalette) {
    const Bytes card = full_card();
    const cardfs::File f = file(card, "SAVE_A");
    Bytes data, rgba;
    std::string why;
    int frames = 0;
    ASSERT_TRUE(cardfs::read_file(card, f, &data, &why));
    ASSERT_TRUE(cardfs::icon_rgba(f, data, &frames, &rgba, &why)) << why;
    ASSERT_EQ(frames, 1);
    // One frame of 32 by 32 dots, four bytes a dot: 4096 bytes.
    ASSERT_EQ(rgba.size(), 32u * 32 * 4);
    const uint8_t green[4] = {0, 0xFF, 0, 0xFF};
    // Dot (1, 0) starts at byte 4. Its colour 0xF0F0 has four bits each of alpha, red, green and
    // blue, F, 0, F, 0, and F widens to 0xFF, giving 0, 0xFF, 0, 0xFF in RGBA order.
    EXPECT_EQ(0, std::memcmp(rgba.data() + 4, green, 4));  // dot (1, 0)
    // Byte 3 is the first dot's alpha; data_file() leaves palette colour 0 at zero, so its alpha
    // is 0.
    EXPECT_EQ(rgba[3], 0);                                 // dot (0, 0): colour 0, clear
}

}  // namespace
