// The files games and saves travel in between cards: the .vms header (in block 1 of a game, at
// the start of a data file), the .vmi that describes a .vms, and the tests that tell saved data
// from a game. Offsets and plain checks only; nothing here allocates.
#pragma once

#include <cstdint>

#include "flashlayout.h"

namespace vmsfile {

using flashfs::get16;

// The .vms header; 16-bit and 32-bit fields are little-endian.
constexpr int H_MENU_TEXT = 0x00;  // shown on the handheld's own file menu
constexpr int MENU_TEXT_LEN = 16;
constexpr int H_DC_TEXT = 0x10;  // shown by the console's file manager
constexpr int DC_TEXT_LEN = 32;
constexpr int H_CREATOR = 0x30;
constexpr int CREATOR_LEN = 16;
constexpr int H_ICONS = 0x40;
constexpr int H_ANIM_SPEED = 0x42;
constexpr int H_EYECATCH = 0x44;
constexpr int H_CRC = 0x46;
constexpr int H_DATA_BYTES = 0x48;
constexpr int H_PALETTE = 0x60;  // 16 colours, ARGB4444
constexpr int H_ICON_DATA = 0x80;
constexpr int HEADER_BYTES = 0x80;
constexpr int ICON_SIDE = 32;
constexpr int ICON_BYTES = ICON_SIDE * ICON_SIDE / 2;  // 4 bits a dot, the left dot high
constexpr int MAX_ICONS = 3;
constexpr int GAME_HEADER_AT = 0x200;  // a game's block 0 holds its interrupt vectors

// The .vmi: 108 bytes that name a .vms for the console's tools.
constexpr int VMI_BYTES = 108;
constexpr int V_CHECKSUM = 0x00;  // 4 bytes: resource name byte i AND "SEGA"[i]
constexpr int V_DESCRIPTION = 0x04;
constexpr int DESCRIPTION_LEN = 32;
constexpr int V_COPYRIGHT = 0x24;
constexpr int COPYRIGHT_LEN = 32;
constexpr int V_YEAR = 0x44;  // 16 bits, then month, day, hour, minute, second, weekday
constexpr int V_MONTH = 0x46;
constexpr int V_DAY = 0x47;
constexpr int V_HOUR = 0x48;
constexpr int V_MINUTE = 0x49;
constexpr int V_SECOND = 0x4A;
constexpr int V_WEEKDAY = 0x4B;  // 0 = Sunday
constexpr int V_VERSION = 0x4C;
constexpr int V_FILE_NUMBER = 0x4E;
constexpr int V_RESOURCE = 0x50;  // the .vms file's name without ".VMS"
constexpr int RESOURCE_LEN = 8;
constexpr int V_FILENAME = 0x58;  // the file's name on the card
constexpr int FILENAME_LEN = 12;
constexpr int V_MODE = 0x64;
constexpr int V_SIZE = 0x68;  // 32 bits: the .vms file's length
constexpr int MODE_GAME = 0x02;
constexpr int MODE_PROTECT = 0x01;

inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bytes of the eye-catch picture of each type (0 none, 1 16-bit colour, 2 256 colours with a
// palette, 3 16 colours with a palette); -1 for a type that does not exist.
int eyecatch_bytes(int type);

// The four checksum bytes of a .vmi for its resource name.
void vmi_checksum(const uint8_t resource[RESOURCE_LEN], uint8_t out[4]);
// A .vmi that names a .vms and whose checksum fits that name.
bool vmi_valid(const uint8_t vmi[VMI_BYTES]);
inline bool vmi_is_game(const uint8_t vmi[VMI_BYTES]) {
    return (get16(vmi + V_MODE) & MODE_GAME) != 0;
}

// Header text: no control bytes (Shift-JIS lies above 0x80), NULs only as padding at its end.
bool text_field(const uint8_t* p, int n);

// Whether a file without a .vmi is saved data: its first bytes are a header (texts, 1-3 icons,
// a known eye-catch) whose stated length is the file's, to within its last block. A game's
// block 0 is code (interrupt vectors, short jump addresses) and never reads so.
bool data_header(const uint8_t* file, int size);

// The .vmi beside a .vms (the same name with ".vmi" in any case in place of its extension):
// false when there is none, or it is not 108 bytes long.
bool read_vmi_beside(const char* path, uint8_t vmi[VMI_BYTES]);
// Saved data is never run as code: the .vmi beside it says it is data, or, without a valid one,
// its first bytes (image, n the file's length) are a data file's header.
bool saved_data(const char* path, const uint8_t* image, int n);
// The same for a file not yet read (the menu's list).
bool saved_data_file(const char* path);

// Up to n bytes of header text as printable ASCII into out (n + 1 bytes): trailing spaces and
// NULs cut, other bytes outside 0x20-0x7E shown as '?'.
void text(const uint8_t* p, int n, char* out);

}  // namespace vmsfile
