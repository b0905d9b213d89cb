// Where things lie in the flash file system: 256 blocks of 512 bytes, the root block at the
// top, the FAT below it, the directory below that. Fields are 16-bit little-endian. The walk
// from the root block to the directory's blocks is in flashfs.cpp.
#pragma once

#include <cstdint>
#include <ctime>

namespace flashfs {

constexpr int BLOCK_SIZE = 512;
constexpr int BLOCKS = 256;

constexpr int ROOT_BLOCK = 255;
constexpr int FAT_BLOCK = 254;
constexpr int DIR_LAST = 253;  // the directory's first block; its chain runs down to DIR_FIRST
constexpr int DIR_FIRST = 241;
constexpr int DIR_BLOCKS = DIR_LAST - DIR_FIRST + 1;
constexpr int FS_START = DIR_FIRST * BLOCK_SIZE;  // files below, the file system from here
constexpr int ROOT = ROOT_BLOCK * BLOCK_SIZE;     // flash offset of the root block

// Root block fields.
constexpr int ROOT_SIGNATURE_LEN = 16;  // 0x55 in each byte of a formatted card
constexpr uint8_t ROOT_SIGNATURE = 0x55;
constexpr int ROOT_TIME = 0x30;
constexpr int ROOT_SELF = 0x44;
constexpr int ROOT_FAT = 0x46;
constexpr int ROOT_FAT_BLOCKS = 0x48;
constexpr int ROOT_DIR = 0x4A;
constexpr int ROOT_DIR_BLOCKS = 0x4C;
constexpr int ROOT_USER_BLOCKS = 0x50;

// FAT entries.
constexpr int END_OF_CHAIN = 0xFFFA;
constexpr int FREE = 0xFFFC;

// Directory entries: 32 bytes, 16 to a block.
constexpr int ENTRY_SIZE = 32;
constexpr int ENTRIES_PER_BLOCK = BLOCK_SIZE / ENTRY_SIZE;
constexpr int E_TYPE = 0x00;
constexpr int E_COPY = 0x01;
constexpr int E_FIRST = 0x02;
constexpr int E_NAME = 0x04;
constexpr int NAME_LEN = 12;
constexpr int E_TIME = 0x10;
constexpr int TIME_LEN = 8;
constexpr int E_SIZE = 0x18;
constexpr int E_HEADER = 0x1A;
constexpr uint8_t GAME_ENTRY = 0xCC;
constexpr uint8_t DATA_ENTRY = 0x33;

// The sizes of game the size search takes, in blocks.
constexpr int GAME_MIN_BLOCKS = 2;
constexpr int GAME_MAX_BLOCKS = 200;

// The root block's FAT and directory (block numbers) and the directory's stated length.
struct Root {
    int fat = 0, dir = 0, dir_blocks = 0;
};
// False when the root block names a FAT or directory past the last block, or a directory of
// no blocks or of them all.
bool read_root(const uint8_t* flash, Root* r);
// The directory's blocks in the order the firmware reads them: from the root's first through
// the FAT, for at most its stated length, ending at any number past the last block. Returns
// how many it put in blocks.
int dir_chain(const uint8_t* flash, const Root& r, int blocks[BLOCKS]);

// A time as the root block and directory entries hold it: BCD century, year, month, day, hour,
// minute, second, then the weekday as given (Sunday is 0 in a bare game's entry, Monday on a
// formatted card).
void put_bcd_time(uint8_t t[TIME_LEN], const std::tm& tm, int weekday);
// What formatting writes beside the files: the root block, stamped with time, and the FAT's
// chains of the root block, the FAT and the directory. The files' FAT entries are left alone.
void put_system_blocks(uint8_t* flash, const uint8_t time[TIME_LEN]);

inline int get16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
inline void put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace flashfs
