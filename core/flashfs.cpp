// The file system built around a bare game in the top blocks of flash: a directory of 13
// blocks (241-253) holding one game entry, the FAT (254) and the root block (255).
#include <cstring>

#include "cpu.h"

namespace {

constexpr int BLOCK = 512;
constexpr int FS_START = 0x1E200;  // block 241
constexpr int DIR_FIRST = 241;
constexpr int DIR_LAST = 253;
constexpr int FAT_BLOCK = 254;
constexpr int ROOT_BLOCK = 255;
constexpr int NAME_LEN = 12;
constexpr int END_OF_CHAIN = 0xFFFA;
constexpr int FREE = 0xFFFC;

void put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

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
    uint8_t* fat = vm.flash + FAT_BLOCK * BLOCK;
    for (int k = 0; k < 256; k++) put16(fat + 2 * k, FREE);
    // Bounded by the table, so no size can reach past it.
    for (int k = 0; k < blocks && k < 256; k++) put16(fat + 2 * k, k + 1);
    if (blocks >= 1 && blocks <= 256) put16(fat + 2 * (blocks - 1), END_OF_CHAIN);
    put16(fat + 2 * FAT_BLOCK, END_OF_CHAIN);
    put16(fat + 2 * ROOT_BLOCK, END_OF_CHAIN);
    for (int k = DIR_LAST; k > DIR_FIRST; k--) put16(fat + 2 * k, k - 1);
    put16(fat + 2 * DIR_FIRST, END_OF_CHAIN);

    // The game entry: first of block 253.
    uint8_t* e = vm.flash + DIR_LAST * BLOCK;
    e[0x00] = 0xCC;
    int len = 0;
    while (len < NAME_LEN && name[len]) {
        e[0x04 + len] = static_cast<uint8_t>(name[len]);
        len++;
    }
    for (int i = len; i < NAME_LEN; i++) e[0x04 + i] = ' ';
    const int stamp[8] = {tm.tm_year / 100 + 19,
                          tm.tm_year % 100,
                          tm.tm_mon + 1,
                          tm.tm_mday,
                          tm.tm_hour,
                          tm.tm_min,
                          tm.tm_sec,
                          tm.tm_wday};
    for (int i = 0; i < 8; i++) e[0x10 + i] = static_cast<uint8_t>(tobcd(stamp[i]));
    put16(e + 0x18, blocks);
    put16(e + 0x1A, 1);

    // Root block.
    uint8_t* root = vm.flash + ROOT_BLOCK * BLOCK;
    std::memset(root, 0x55, 16);
    root[0x10] = 0x01;
    std::memcpy(root + 0x30, e + 0x10, 8);
    put16(root + 0x44, ROOT_BLOCK);
    put16(root + 0x46, FAT_BLOCK);
    put16(root + 0x48, 1);
    put16(root + 0x4A, DIR_LAST);
    put16(root + 0x4C, DIR_LAST - DIR_FIRST + 1);
    put16(root + 0x50, 200);
}
