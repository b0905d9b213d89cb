// Where what a game writes to its flash is kept between runs. A game file (.vms, .dci, and the
// rest that is not a card) is never written: its flash goes to a save file in a folder of
// saves. A memory card (a 128 KiB flash image named .bin or .vmu) is written back itself, after
// its original has been kept once as NAME.bak. Files are replaced atomically, at the end of a
// game and within 2 s of the last firmware write, so a crash costs at most that much play.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpu.h"
#include "writelock.h"

namespace saves {

// The save of game file NAME: "NAME.HHHHHHHHHHHHHHHH.sav", H the 64-bit FNV-1a hash of the
// whole name in hexadecimal. Names that differ only in case, or only past the first 200 bytes
// (which are all the visible part keeps), still get saves of their own, also on a file system
// that ignores case.
std::string save_name(const std::string& game_file_name);

// A save file: the whole flash, then a trailer naming the game it was made with.
constexpr size_t FLASH_BYTES = FLASH_SIZE;
constexpr char MAGIC[9] = "VMUSAVE1";
constexpr size_t TRAILER_BYTES = 32;  // magic 8, game hash 8, game size 8, zero 8 (LE)
constexpr size_t SAVE_BYTES = FLASH_BYTES + TRAILER_BYTES;

// A write is due this long after the last firmware write, or this long after the first one
// not yet written, whichever comes first.
constexpr int64_t QUIET_MS = 1000;
constexpr int64_t MAX_DELAY_MS = 2000;

enum class Target { Off, SaveFile, Card };

struct Store {
    // Set by the host. An empty dir turns saving off: nothing is read or written.
    std::string dir;
    std::function<void(const std::string&)> say;  // messages for the player; stderr if unset

    // The game in play (set by begin).
    Target target = Target::Off;
    std::string game;  // its path
    std::string path;  // the file its flash goes to: the save, or the card itself
    uint64_t game_hash = 0, game_size = 0;
    std::vector<uint8_t> on_disk;  // the flash as that file holds it now
    bool backed_up = false;        // a card's NAME.bak is there
    uint32_t seen_writes = 0;
    bool pending = false;
    int64_t first_ms = 0, last_ms = 0;
    std::string last_failure;  // said once until a write works again
    WriteLock lock;            // held from begin to end while the file is ours to write
    bool lock_late = false;    // no folder of saves at begin: the first write takes the lock
};

// After loadflash has taken game_path: decides where its flash is kept and, for a save file,
// puts the save into flash. The file is locked for this program (writelock.h); when another
// program holds it, this one says so, names it, and plays on without writing. A save made with
// another game file, or a damaged one, is set aside ("NAME...sav.old", ".bad"; "-2", "-3"... when
// taken) with a message, and the game starts fresh.
void begin(Store& s, const std::string& game_path);
// Called about every tick with the host's clock: notices firmware writes, writes when due.
void poll(Store& s, int64_t now_ms);
// The game has ended: writes whatever changed, then saving is off until the next begin.
// False when it could not be written (the message has been said).
bool end(Store& s);
// Writes now if the flash differs from the file. False on failure (and says why).
bool flush(Store& s);

// FNV-1a, 64 bits.
uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h = 0xcbf29ce484222325ull);

}  // namespace saves
