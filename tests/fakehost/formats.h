// The game files players bring, built from scratch for tests: a formatted memory card (a whole
// 128 KiB flash image) holding a game and data files, and .dci files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flashlayout.h"

namespace formats {

using Bytes = std::vector<uint8_t>;

// An empty formatted card: signature, root fields, FAT with the system blocks chained, an
// empty directory of 13 blocks from 253 down.
inline Bytes blank_card() {
    using namespace flashfs;
    Bytes c(BLOCKS * BLOCK_SIZE, 0);
    uint8_t* root = c.data() + ROOT;
    std::memset(root, ROOT_SIGNATURE, ROOT_SIGNATURE_LEN);
    put16(root + ROOT_SELF, ROOT_BLOCK);
    put16(root + ROOT_FAT, FAT_BLOCK);
    put16(root + ROOT_FAT_BLOCKS, 1);
    put16(root + ROOT_DIR, DIR_LAST);
    put16(root + ROOT_DIR_BLOCKS, DIR_BLOCKS);
    put16(root + ROOT_USER_BLOCKS, GAME_MAX_BLOCKS);
    uint8_t* fat = c.data() + FAT_BLOCK * BLOCK_SIZE;
    for (int k = 0; k < BLOCKS; k++) put16(fat + 2 * k, FREE);
    put16(fat + 2 * ROOT_BLOCK, END_OF_CHAIN);
    put16(fat + 2 * FAT_BLOCK, END_OF_CHAIN);
    for (int k = DIR_LAST; k > DIR_FIRST; k--) put16(fat + 2 * k, k - 1);
    put16(fat + 2 * DIR_FIRST, END_OF_CHAIN);
    return c;
}

// A 32-byte directory entry.
inline Bytes dir_entry(uint8_t type, const std::string& name, int first, int blocks) {
    using namespace flashfs;
    Bytes e(ENTRY_SIZE, 0);
    e[E_TYPE] = type;
    put16(e.data() + E_FIRST, first);
    for (int i = 0; i < NAME_LEN; i++)
        e[E_NAME + i] = static_cast<uint8_t>(i < static_cast<int>(name.size()) ? name[i] : ' ');
    const uint8_t stamp[TIME_LEN] = {0x20, 0x24, 0x12, 0x23, 0x20, 0x15, 0x00, 0x00};
    std::memcpy(e.data() + E_TIME, stamp, TIME_LEN);
    put16(e.data() + E_SIZE, blocks);
    put16(e.data() + E_HEADER, type == GAME_ENTRY ? 1 : 0);
    return e;
}

// Puts a file of `bytes` at blocks first.. (chained in the FAT) and its entry in directory
// slot `slot` (0 = the first entry of block 253).
inline void add_file(Bytes& card, uint8_t type, const std::string& name, int first,
                     const Bytes& bytes, int slot) {
    using namespace flashfs;
    const int blocks = static_cast<int>((bytes.size() + BLOCK_SIZE - 1) / BLOCK_SIZE);
    std::memcpy(card.data() + first * BLOCK_SIZE, bytes.data(), bytes.size());
    uint8_t* fat = card.data() + FAT_BLOCK * BLOCK_SIZE;
    for (int k = 0; k < blocks; k++)
        put16(fat + 2 * (first + k), k + 1 < blocks ? first + k + 1 : END_OF_CHAIN);
    const Bytes e = dir_entry(type, name, first, blocks);
    const int block = DIR_LAST - slot / ENTRIES_PER_BLOCK;
    std::memcpy(card.data() + block * BLOCK_SIZE + ENTRY_SIZE * (slot % ENTRIES_PER_BLOCK),
                e.data(), e.size());
}

// A card with `game` at block 0 (slot 1) behind a data file in slot 0, as a card used with a
// console often is: the game entry is not the first one.
inline Bytes card_with_game(const Bytes& game) {
    Bytes c = blank_card();
    add_file(c, flashfs::DATA_ENTRY, "SAVEDATA", 199, Bytes(512, 0x5A), 0);
    add_file(c, flashfs::GAME_ENTRY, "MINIGAME", 0, game, 1);
    return c;
}

// A .dci file: the entry, then the blocks with each 4-byte word byte-reversed.
inline Bytes dci(uint8_t type, const std::string& name, const Bytes& data) {
    using namespace flashfs;
    const int blocks = static_cast<int>((data.size() + BLOCK_SIZE - 1) / BLOCK_SIZE);
    Bytes out = dir_entry(type, name, 0, blocks);
    Bytes body(static_cast<size_t>(blocks) * BLOCK_SIZE, 0);
    std::memcpy(body.data(), data.data(), data.size());
    for (size_t i = 0; i < body.size(); i += 4)
        for (int k = 0; k < 4; k++) out.push_back(body[i + 3 - static_cast<size_t>(k)]);
    return out;
}

}  // namespace formats
