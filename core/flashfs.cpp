// The flash file system: the one built around a bare game in the top blocks of flash (a
// directory of 13 blocks, 241-253, holding one game entry, the FAT in 254 and the root block in
// 255), and the search for the game in a flash image's own directory.
#include <cstring>

#include "cpu.h"
#include "flashlayout.h"

using namespace flashfs;

namespace {

// After the last '/'; only without any '/', after the last '\'.
const char* base_name(const char* path) {
    if (const char* s = std::strrchr(path, '/')) return s + 1;
    if (const char* s = std::strrchr(path, '\\')) return s + 1;
    return path;
}

}  // namespace

void fakeflash(const char* path, int size) {
    const std::tm tm = read_local_time();
    const char* name = base_name(path);

    std::memset(vm.flash + FS_START, 0, FLASH_SIZE - FS_START);
    const int blocks = (size + 511) >> 9;

    // FAT: the game's chain from block 0, the directory's from 253 down to 241.
    uint8_t* fat = vm.flash + FAT_BLOCK * BLOCK_SIZE;
    for (int k = 0; k < BLOCKS; k++) put16(fat + 2 * k, FREE);
    // Bounded by the table, so no size can reach past it.
    for (int k = 0; k < blocks && k < BLOCKS; k++) put16(fat + 2 * k, k + 1);
    if (blocks >= 1 && blocks <= BLOCKS) put16(fat + 2 * (blocks - 1), END_OF_CHAIN);
    put16(fat + 2 * FAT_BLOCK, END_OF_CHAIN);
    put16(fat + 2 * ROOT_BLOCK, END_OF_CHAIN);
    for (int k = DIR_LAST; k > DIR_FIRST; k--) put16(fat + 2 * k, k - 1);
    put16(fat + 2 * DIR_FIRST, END_OF_CHAIN);

    // The game entry: first of block 253.
    uint8_t* e = vm.flash + DIR_LAST * BLOCK_SIZE;
    e[E_TYPE] = GAME_ENTRY;
    int len = 0;
    while (len < NAME_LEN && name[len]) {
        e[E_NAME + len] = static_cast<uint8_t>(name[len]);
        len++;
    }
    for (int i = len; i < NAME_LEN; i++) e[E_NAME + i] = ' ';
    const int stamp[8] = {tm.tm_year / 100 + 19,
                          tm.tm_year % 100,
                          tm.tm_mon + 1,
                          tm.tm_mday,
                          tm.tm_hour,
                          tm.tm_min,
                          tm.tm_sec,
                          tm.tm_wday};
    for (int i = 0; i < TIME_LEN; i++) e[E_TIME + i] = static_cast<uint8_t>(tobcd(stamp[i]));
    put16(e + E_SIZE, blocks);
    put16(e + E_HEADER, 1);

    // Root block.
    uint8_t* root = vm.flash + ROOT;
    std::memset(root, ROOT_SIGNATURE, ROOT_SIGNATURE_LEN);
    root[0x10] = 0x01;
    std::memcpy(root + ROOT_TIME, e + E_TIME, TIME_LEN);
    put16(root + ROOT_SELF, ROOT_BLOCK);
    put16(root + ROOT_FAT, FAT_BLOCK);
    put16(root + ROOT_FAT_BLOCKS, 1);
    put16(root + ROOT_DIR, DIR_LAST);
    put16(root + ROOT_DIR_BLOCKS, DIR_BLOCKS);
    put16(root + ROOT_USER_BLOCKS, GAME_MAX_BLOCKS);
}

// The root block names the FAT and the directory; the directory's chain is followed through
// the FAT for at most its stated length, and ends at any number past the last block.
GameSearch find_game(const uint8_t* flash) {
    GameSearch s;
    const uint8_t* root = flash + ROOT;
    const int fat = get16(root + ROOT_FAT);
    const int dirblocks = get16(root + ROOT_DIR_BLOCKS);
    if (fat >= BLOCKS || dirblocks == 0 || dirblocks >= BLOCKS) return s;
    int b = get16(root + ROOT_DIR);
    if (b >= BLOCKS) return s;
    s.root_ok = true;
    for (int visited = 0; visited < dirblocks && b < BLOCKS; visited++) {
        const int next = get16(flash + fat * BLOCK_SIZE + 2 * b);
        for (int i = 0; i < ENTRIES_PER_BLOCK; i++) {
            const int e = b * BLOCK_SIZE + ENTRY_SIZE * i;
            if (flash[e + E_TYPE] != GAME_ENTRY) continue;
            const int blocks = get16(flash + e + E_SIZE);
            if (blocks >= GAME_MIN_BLOCKS && blocks <= GAME_MAX_BLOCKS) {
                s.entry = e;
                s.blocks = blocks;
                return s;
            }
        }
        b = next;
    }
    return s;
}
