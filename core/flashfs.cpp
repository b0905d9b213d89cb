// The flash file system: the one built around a bare game in the top blocks of flash (a
// directory of 13 blocks, 241-253, holding one game entry, the FAT in 254 and the root block in
// 255), the walk of a flash image's root block and directory (vmu-card's file system walks it
// too), and the search for the game in that directory.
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
    uint8_t time[TIME_LEN];
    put_bcd_time(time, tm, tm.tm_wday);

    std::memset(vm.flash + FS_START, 0, FLASH_SIZE - FS_START);
    const int blocks = (size + 511) >> 9;

    // FAT: the game's chain from block 0, the directory's from 253 down to 241.
    uint8_t* fat = vm.flash + FAT_BLOCK * BLOCK_SIZE;
    for (int k = 0; k < BLOCKS; k++) put16(fat + 2 * k, FREE);
    // Bounded by the table, so no size can reach past it.
    for (int k = 0; k < blocks && k < BLOCKS; k++) put16(fat + 2 * k, k + 1);
    if (blocks >= 1 && blocks <= BLOCKS) put16(fat + 2 * (blocks - 1), END_OF_CHAIN);
    put_system_blocks(vm.flash, time);

    // The game entry: first of block 253.
    uint8_t* e = vm.flash + DIR_LAST * BLOCK_SIZE;
    e[E_TYPE] = GAME_ENTRY;
    int len = 0;
    while (len < NAME_LEN && name[len]) {
        e[E_NAME + len] = static_cast<uint8_t>(name[len]);
        len++;
    }
    for (int i = len; i < NAME_LEN; i++) e[E_NAME + i] = ' ';
    std::memcpy(e + E_TIME, time, TIME_LEN);
    put16(e + E_SIZE, blocks);
    put16(e + E_HEADER, 1);
}

namespace flashfs {

void put_bcd_time(uint8_t t[TIME_LEN], const std::tm& tm, int weekday) {
    const int v[TIME_LEN] = {tm.tm_year / 100 + 19,
                             tm.tm_year % 100,
                             tm.tm_mon + 1,
                             tm.tm_mday,
                             tm.tm_hour,
                             tm.tm_min,
                             tm.tm_sec,
                             weekday};
    for (int i = 0; i < TIME_LEN; i++) t[i] = static_cast<uint8_t>(tobcd(v[i]));
}

void put_system_blocks(uint8_t* flash, const uint8_t time[TIME_LEN]) {
    uint8_t* fat = flash + FAT_BLOCK * BLOCK_SIZE;
    put16(fat + 2 * FAT_BLOCK, END_OF_CHAIN);
    put16(fat + 2 * ROOT_BLOCK, END_OF_CHAIN);
    for (int k = DIR_LAST; k > DIR_FIRST; k--) put16(fat + 2 * k, k - 1);
    put16(fat + 2 * DIR_FIRST, END_OF_CHAIN);

    uint8_t* root = flash + ROOT;
    std::memset(root, ROOT_SIGNATURE, ROOT_SIGNATURE_LEN);
    root[0x10] = 0x01;
    std::memcpy(root + ROOT_TIME, time, TIME_LEN);
    put16(root + ROOT_SELF, ROOT_BLOCK);
    put16(root + ROOT_FAT, FAT_BLOCK);
    put16(root + ROOT_FAT_BLOCKS, 1);
    put16(root + ROOT_DIR, DIR_LAST);
    put16(root + ROOT_DIR_BLOCKS, DIR_BLOCKS);
    put16(root + ROOT_USER_BLOCKS, GAME_MAX_BLOCKS);
}

bool read_root(const uint8_t* flash, Root* r) {
    const uint8_t* root = flash + ROOT;
    r->fat = get16(root + ROOT_FAT);
    r->dir = get16(root + ROOT_DIR);
    r->dir_blocks = get16(root + ROOT_DIR_BLOCKS);
    return r->fat < BLOCKS && r->dir < BLOCKS && r->dir_blocks != 0 && r->dir_blocks < BLOCKS;
}

int dir_chain(const uint8_t* flash, const Root& r, int blocks[BLOCKS]) {
    int n = 0;
    for (int b = r.dir; n < r.dir_blocks && b < BLOCKS; n++) {
        blocks[n] = b;
        b = get16(flash + r.fat * BLOCK_SIZE + 2 * b);
    }
    return n;
}

}  // namespace flashfs

GameSearch find_game(const uint8_t* flash) {
    GameSearch s;
    Root r;
    if (!read_root(flash, &r)) return s;
    s.root_ok = true;
    int chain[BLOCKS];
    const int n = dir_chain(flash, r, chain);
    for (int k = 0; k < n; k++)
        for (int i = 0; i < ENTRIES_PER_BLOCK; i++) {
            const int e = chain[k] * BLOCK_SIZE + ENTRY_SIZE * i;
            if (flash[e + E_TYPE] != GAME_ENTRY) continue;
            const int blocks = get16(flash + e + E_SIZE);
            if (blocks >= GAME_MIN_BLOCKS && blocks <= GAME_MAX_BLOCKS) {
                s.entry = e;
                s.blocks = blocks;
                return s;
            }
        }
    return s;
}
