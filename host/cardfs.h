// A memory card's file system, as the handheld's firmware keeps it (core/flashlayout.h): its
// files, their bytes, and the changes a card tool makes (insert, delete, format, defragment),
// each on a card in memory, so a refused change leaves nothing half done. Also the files that
// carry a card's file elsewhere: a .vms with its .vmi, or a .dci.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "flashlayout.h"

namespace cardfs {

using Bytes = std::vector<uint8_t>;
constexpr size_t CARD_BYTES = flashfs::BLOCKS * flashfs::BLOCK_SIZE;
constexpr int USER_BLOCKS = flashfs::GAME_MAX_BLOCKS;  // blocks 0-199 hold files
using Entry = std::array<uint8_t, flashfs::ENTRY_SIZE>;

struct File {
    int entry = 0;  // card offset of its directory entry
    Entry raw{};
    std::string name;  // trailing spaces and NULs cut, other bytes outside ASCII as '?'
    bool game = false;
    bool copy_protected = false;
    int first_block = 0;
    int blocks = 0;
    std::string date;   // "YYYY-MM-DD hh:mm:ss" from the entry's BCD time
    std::string title;  // from its header: the console's text, or the handheld's
};

// The files of a card's directory, in directory order. False with the reason when its root
// block or directory cannot be read at all.
bool list(const Bytes& card, std::vector<File>* files, std::string* why);
// FAT entries of blocks 0-199 marked free.
int free_blocks(const Bytes& card);
// Every fault found: the root block, the system chains, each file's chain (loops, cross-links,
// free or out-of-range blocks, a length other than its entry's), directory entries pointing
// past the files' blocks, lost blocks, names used twice. Empty for a sound card.
std::vector<std::string> check(const Bytes& card);

// The file's bytes, its whole blocks in chain order. False when its chain is broken.
bool read_file(const Bytes& card, const File& f, Bytes* out, std::string* why);
// The file named (as list gives names); false when there is none.
bool find(const Bytes& card, const std::string& name, File* out);

// A new empty card, as a new handheld's flash, stamped with the time given.
Bytes format(const std::tm& now);
// Puts a file on the card: a game into blocks 0.. (they must be free, and there is one game a
// card), data into the highest free blocks, as the firmware allocates. entry gives the type,
// copy byte, name, time and header offset; its first block and size are set here. A file of the
// same name is refused unless replace. False with the reason, the card unchanged.
bool insert(Bytes* card, const Entry& entry, const Bytes& data, bool replace, std::string* why);
bool remove(Bytes* card, const std::string& name, std::string* why);
// Every file contiguous, the game from block 0, data files from the top in directory order.
// Refused on a card that check() finds fault with.
bool defrag(Bytes* card, std::string* why);

// A .vms with its .vmi and the card's entry, both ways. vms_name is the .vms file's name
// without folder and extension (the .vmi's resource name).
void to_vmi(const File& f, const Bytes& data, const std::string& vms_name, uint8_t vmi[108]);
// False with the reason when the .vmi does not describe this .vms.
bool from_vmi(const uint8_t vmi[108], const Bytes& vms, Entry* entry, std::string* why);
// A .vms game without its .vmi: the entry is named after the file (upper case, 12 characters).
bool game_entry(const std::string& vms_name, const Bytes& vms, const std::tm& now, Entry* entry,
                std::string* why);
// A .dci: the 32-byte entry, then the blocks with each 4-byte word reversed.
Bytes to_dci(const File& f, const Bytes& data);
bool from_dci(const Bytes& dci, Entry* entry, Bytes* data, std::string* why);

// The file's icon frames as 32x32 RGBA pictures side by side (width 32 * frames).
bool icon_rgba(const File& f, const Bytes& data, int* frames, Bytes* rgba, std::string* why);

}  // namespace cardfs
