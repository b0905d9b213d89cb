// A memory card's file system: reading its directory and chains, checking them, and changing
// a card in memory.
#include "cardfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "reset.h"
#include "vmsfile.h"

namespace cardfs {

using namespace flashfs;

namespace {

// Owners are indexes into a list of files, counted from 0, so -1 cannot be one of them.
constexpr int NOBODY = -1;

// The FAT's word for block b: the next block of its chain, or a mark for a free block or a chain's
// end. b is not checked here, so callers bound it first.
int fat_at(const Bytes& c, int fat, int b) {
    return get16(c.data() + fat * BLOCK_SIZE + 2 * b);
}

// Card size and root block are checked here before other code follows offsets taken from them. The
// size comes first because read_root gets only a pointer and cannot know how many bytes lie behind
// it.
bool card_root(const Bytes& c, Root* r, std::string* why) {
    if (c.size() != CARD_BYTES) {
        *why = "not a memory card: " + std::to_string(c.size()) + " bytes, where a card has " +
               std::to_string(CARD_BYTES);
        return false;
    }
    if (!read_root(c.data(), r)) {
        *why = "the card's root block or directory is damaged";
        return false;
    }
    return true;
}

// Card offsets of the directory's slots, in the order the firmware reads them.
std::vector<int> dir_slots(const Bytes& c, const Root& r) {
    int chain[BLOCKS];
    const int n = dir_chain(c.data(), r, chain);
    // Offsets rather than pointers, so a slot found in one card can be used in a copy of it, as
    // defrag does with File::entry.
    std::vector<int> slots;
    for (int k = 0; k < n; k++)
        for (int i = 0; i < ENTRIES_PER_BLOCK; i++)
            slots.push_back(chain[k] * BLOCK_SIZE + ENTRY_SIZE * i);
    return slots;
}

// Names are compared in this decoded form, in find and check alike, not as the raw bytes of the
// entry.
std::string name_of(const uint8_t* e) {
    char t[NAME_LEN + 1];
    vmsfile::text(e + E_NAME, NAME_LEN, t);
    return t;
}

// 0x97 gives 9 * 10 + 7 = 97. Digits above 9 are not refused: 0x1F gives 25.
int bcd(int v) {
    return (v >> 4) * 10 + (v & 15);
}

// Monday is 0 on the card.
void set_time(uint8_t* t, const std::tm& tm) {
    // tm_wday counts from Sunday as 0, so Sunday becomes 6 and Monday 0.
    put_bcd_time(t, tm, (tm.tm_wday + 6) % 7);
}

std::string date_of(const uint8_t* t) {
    char s[32];
    // The bytes are BCD, so printing them in hex shows their decimal digits: 0x19 0x98 comes out
    // as 1998. Damaged digits show as letters, and the text still fits, since a byte is at most
    // two characters.
    std::snprintf(s, sizeof s, "%02x%02x-%02x-%02x %02x:%02x:%02x", t[0], t[1], t[2], t[3], t[4],
                  t[5], t[6]);
    return s;
}

// Where a file's header lies in its bytes: block 1 of a game (as its entry says), 0 for data.
size_t header_at(const File& f) {
    // A game's header block is read from its entry and may point past its data, so callers compare
    // the data's size with this offset before they read there.
    return f.game ? static_cast<size_t>(get16(f.raw.data() + E_HEADER)) * BLOCK_SIZE : 0;
}

std::string title_of(const File& f, const Bytes& data) {
    const size_t h = header_at(f);
    if (data.size() < h + vmsfile::HEADER_BYTES) return "";
    // Games without a header (code in block 1) have no title.
    const uint8_t* hd = data.data() + h;
    char t[vmsfile::DC_TEXT_LEN + 1] = "";
    if (vmsfile::text_field(hd + vmsfile::H_DC_TEXT, vmsfile::DC_TEXT_LEN))
        vmsfile::text(hd + vmsfile::H_DC_TEXT, vmsfile::DC_TEXT_LEN, t);
    // The menu text stands in when the longer text was refused by text_field or came out empty. If
    // neither serves, the title stays empty.
    if (t[0] == 0 && vmsfile::text_field(hd + vmsfile::H_MENU_TEXT, vmsfile::MENU_TEXT_LEN))
        vmsfile::text(hd + vmsfile::H_MENU_TEXT, vmsfile::MENU_TEXT_LEN, t);
    return t;
}

// Takes the entry at card offset e as it stands, without checking its block numbers or size. The
// raw bytes are kept beside the decoded fields because to_vmi and to_dci export from them; the
// title is left for list to fill in.
File file_at(const Bytes& c, int e) {
    File f;
    f.entry = e;
    std::memcpy(f.raw.data(), c.data() + e, ENTRY_SIZE);
    f.name = name_of(c.data() + e);
    f.game = c[e + E_TYPE] == GAME_ENTRY;
    f.copy_protected = c[e + E_COPY] == 0xFF;
    f.first_block = get16(c.data() + e + E_FIRST);
    f.blocks = get16(c.data() + e + E_SIZE);
    f.date = date_of(c.data() + e + E_TIME);
    return f;
}

// Turns bytes 1 2 3 4 into 4 3 2 1. Doing it twice restores the data, so to_dci and from_dci share
// it. One to three bytes left over at the end stay as they are.
void reverse_words(uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

}  // namespace

// Gives the files in directory order, skipping empty slots and unknown types. When the card's root
// is refused, *files keeps what it held.
bool list(const Bytes& card, std::vector<File>* files, std::string* why) {
    Root r;
    if (!card_root(card, &r, why)) return false;
    files->clear();
    for (int e : dir_slots(card, r)) {
        const uint8_t type = card[e + E_TYPE];
        if (type != GAME_ENTRY && type != DATA_ENTRY) continue;
        File f = file_at(card, e);
        Bytes data;
        std::string ignored;
        // A file whose chain cannot be read is still listed, only without a title, so one bad
        // chain does not hide the rest of the card.
        if (read_file(card, f, &data, &ignored)) f.title = title_of(f, data);
        files->push_back(f);
    }
    return true;
}

int free_blocks(const Bytes& card) {
    Root r;
    std::string why;
    // An unreadable card also gives 0, so a caller that must tell it from a full one has to check
    // the card itself.
    if (!card_root(card, &r, &why)) return 0;
    int n = 0;
    for (int b = 0; b < USER_BLOCKS; b++) n += fat_at(card, r.fat, b) == FREE;
    return n;
}

// Follows the chain for as many blocks as the entry gives, not until the end mark. The count
// bounds the loop even if the chain runs in a circle, and blocks chained beyond it are not read.
// The result is whole blocks, including the padding of the last. On a broken chain *out keeps the
// blocks read so far.
bool read_file(const Bytes& card, const File& f, Bytes* out, std::string* why) {
    Root r;
    if (!card_root(card, &r, why)) return false;
    out->clear();
    int b = f.first_block;
    for (int k = 0; k < f.blocks; k++) {
        // Tested before the copy: a link outside the files' blocks has no file data behind it, and
        // this is also where a chain shorter than its entry says is caught.
        if (b >= USER_BLOCKS) {
            *why = f.name + ": its chain is broken at its block " + std::to_string(k);
            return false;
        }
        out->insert(out->end(), card.begin() + b * BLOCK_SIZE, card.begin() + (b + 1) * BLOCK_SIZE);
        b = fat_at(card, r.fat, b);
    }
    return true;
}

// The first match in directory order wins if a name is used twice. False means either no such file
// or an unreadable card; the reason is not passed on.
bool find(const Bytes& card, const std::string& name, File* out) {
    std::vector<File> files;
    std::string why;
    if (!list(card, &files, &why)) return false;
    for (const File& f : files)
        if (f.name == name) {
            *out = f;
            return true;
        }
    return false;
}

// Collects faults as text and goes on after most of them, so one call shows as much as it can; an
// empty list means none found. Only an unreadable root ends it at once, as nothing else could be
// located. insert and defrag refuse to work unless the list is empty.
std::vector<std::string> check(const Bytes& card) {
    std::vector<std::string> p;
    Root r;
    std::string why;
    if (!card_root(card, &r, &why)) return {why};
    const uint8_t* root = card.data() + ROOT;
    for (int i = 0; i < ROOT_SIGNATURE_LEN; i++)
        if (root[i] != ROOT_SIGNATURE) {
            p.push_back("root block: not formatted (its first 16 bytes are not 0x55)");
            break;
        }
    struct Field {
        int at, want;
        const char* what;
    } fields[] = {{ROOT_FAT, FAT_BLOCK, "the FAT's block"},
                  {ROOT_FAT_BLOCKS, 1, "the FAT's length"},
                  {ROOT_DIR, DIR_LAST, "the directory's block"},
                  {ROOT_DIR_BLOCKS, DIR_BLOCKS, "the directory's length"},
                  {ROOT_USER_BLOCKS, USER_BLOCKS, "the count of file blocks"}};
    for (const Field& f : fields)
        if (get16(root + f.at) != f.want)
            p.push_back("root block: another format (" + std::string(f.what) + " is " +
                        std::to_string(get16(root + f.at)) + ", where a card has " +
                        std::to_string(f.want) + ")");

    // The system's own chains: the FAT and the root alone, the directory from 253 down.
    auto want = [&](int b, int next, const char* what) {
        const int got = fat_at(card, r.fat, b);
        if (got != next)
            p.push_back("FAT: block " + std::to_string(b) + " (" + what + ") is chained to " +
                        std::to_string(got) + ", where a card has " + std::to_string(next));
    };
    want(ROOT_BLOCK, END_OF_CHAIN, "the root block");
    want(FAT_BLOCK, END_OF_CHAIN, "the FAT");
    // The directory runs downwards: each block is chained to the one below it, and DIR_FIRST ends
    // the chain.
    for (int b = DIR_LAST; b >= DIR_FIRST; b--)
        want(b, b == DIR_FIRST ? END_OF_CHAIN : b - 1, "the directory");

    // For each block, the index in files of the file that claimed it first. This one table finds
    // loops, blocks shared by two files and blocks no file uses.
    std::vector<int> owner(BLOCKS, NOBODY);
    std::vector<File> files;
    const std::vector<int> slots = dir_slots(card, r);
    int games = 0, owned = 0;
    for (size_t slot = 0; slot < slots.size(); slot++) {
        const int e = slots[slot];
        const uint8_t type = card[e + E_TYPE];
        if (type == 0) continue;
        if (type != GAME_ENTRY && type != DATA_ENTRY) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", type);
            p.push_back("directory slot " + std::to_string(slot) + ": unknown type " + hex);
            continue;
        }
        const File f = file_at(card, e);
        // The index this file gets from the push_back below. It is added even if its chain proves
        // bad, so that the numbers in owner keep matching files.
        const int me = static_cast<int>(files.size());
        for (const File& g : files)
            if (g.name == f.name) p.push_back(f.name + ": the name is used twice");
        files.push_back(f);
        if (f.game && ++games > 1) p.push_back(f.name + ": a second game (a card holds one)");
        if (f.game && f.first_block != 0) p.push_back(f.name + ": a game must start at block 0");
        if (f.blocks == 0 || f.blocks > USER_BLOCKS)
            p.push_back(f.name + ": its entry gives " + std::to_string(f.blocks) + " blocks");
        if (f.first_block >= USER_BLOCKS) {
            p.push_back(f.name + ": its first block " + std::to_string(f.first_block) +
                        " lies past the files' blocks (0-199)");
            // Without a valid first block there is no chain to walk. Its blocks remain unclaimed
            // and may turn up in the free count below.
            continue;
        }
        int length = 0;
        // Each round either claims a block that nobody had or breaks off, so the walk ends after
        // at most USER_BLOCKS blocks whatever the FAT holds.
        for (int b = f.first_block;;) {
            if (b >= USER_BLOCKS) {
                p.push_back(f.name + ": its chain leaves the files' blocks (" + std::to_string(b) +
                            ") after " + std::to_string(length) + " blocks");
                break;
            }
            // A block already claimed by this same file means a loop; one claimed by an earlier
            // file, tested next, means two chains meet.
            if (owner[b] == me) {
                p.push_back(f.name + ": its chain loops at block " + std::to_string(b));
                break;
            }
            if (owner[b] != NOBODY) {
                p.push_back("block " + std::to_string(b) + " is in the chains of both " +
                            files[owner[b]].name + " and " + f.name);
                break;
            }
            owner[b] = me;
            owned++;
            length++;
            const int next = fat_at(card, r.fat, b);
            // The block is already counted as owned though the FAT calls it free, so this fault
            // can also upset the free count further down.
            if (next == FREE) {
                p.push_back(f.name + ": block " + std::to_string(b) +
                            " is in its chain but marked free");
                break;
            }
            if (next == END_OF_CHAIN) {
                if (length != f.blocks)
                    p.push_back(f.name + ": its entry gives " + std::to_string(f.blocks) +
                                " blocks, its chain has " + std::to_string(length));
                break;
            }
            b = next;
        }
    }

    const int marked = free_blocks(card);
    // Blocks the FAT marks free should be exactly those no file claimed. If files own 50 of 200
    // and only 148 are marked free, two blocks are lost.
    if (marked != USER_BLOCKS - owned) {
        std::string lost;
        int n = 0;
        // n counts each lost block but only the first eight are named: with nine, eight numbers
        // are followed by "...".
        for (int b = 0; b < USER_BLOCKS; b++)
            if (owner[b] == NOBODY && fat_at(card, r.fat, b) != FREE && n++ < 8)
                lost += (lost.empty() ? "" : ", ") + std::to_string(b);
        p.push_back(
            "free count: the FAT marks " + std::to_string(marked) + " of " +
            std::to_string(USER_BLOCKS) + " blocks free, the files leave " +
            std::to_string(USER_BLOCKS - owned) +
            (lost.empty() ? "" : " (used by no file: " + lost + (n > 8 ? ", ..." : "") + ")"));
    }
    return p;
}

Bytes format(const std::tm& now) {
    Bytes c(CARD_BYTES, 0);
    uint8_t* fat = c.data() + FAT_BLOCK * BLOCK_SIZE;
    // The free marks go in before put_system_blocks, since filling the FAT afterwards would wipe
    // out the chains of the system blocks. The directory needs no such pass: the card starts as
    // zeros, and a type of 0 is an empty slot.
    for (int k = 0; k < BLOCKS; k++) put16(fat + 2 * k, FREE);
    uint8_t time[TIME_LEN];
    set_time(time, now);
    put_system_blocks(c.data(), time);
    return c;
}

// Frees the file's chain and clears its entry; the contents of its blocks stay until insert or
// defrag overwrites them. The card is not touched before both the file and the root have been
// found.
bool remove(Bytes* card, const std::string& name, std::string* why) {
    File f;
    if (!find(*card, name, &f)) {
        *why = "no file named " + name + " on the card";
        return false;
    }
    Root r;
    if (!card_root(*card, &r, why)) return false;
    uint8_t* fat = card->data() + r.fat * BLOCK_SIZE;
    std::vector<bool> seen(BLOCKS, false);
    for (int b = f.first_block; b < USER_BLOCKS && !seen[b];) {
        seen[b] = true;
        // The link has to be read before the entry is marked free, or the rest of the chain could
        // no longer be found.
        const int next = get16(fat + 2 * b);
        put16(fat + 2 * b, FREE);
        b = next;
    }
    std::memset(card->data() + f.entry, 0, ENTRY_SIZE);
    return true;
}

// Puts a file on the card, choosing its blocks and its slot. The work is done on a copy that
// replaces *card only at the end, so a refusal at any point leaves the card as it was, even when
// an old file had already been taken out of the copy. The entry's own first block and size are not
// used.
bool insert(Bytes* card, const Entry& entry, const Bytes& data, bool replace, std::string* why) {
    const std::vector<std::string> faults = check(*card);
    if (!faults.empty()) {
        *why = "the card has faults (" + faults[0] + "); vmu-card check lists them";
        return false;
    }
    Bytes c = *card;
    const std::string name = name_of(entry.data());
    const bool game = entry[E_TYPE] == GAME_ENTRY;
    // Rounded up: one byte more than a block needs two blocks, and no bytes give 0, refused below.
    const int blocks = static_cast<int>((data.size() + BLOCK_SIZE - 1) / BLOCK_SIZE);
    if (name.empty()) {
        *why = "a file needs a name";
        return false;
    }
    if (blocks == 0) {
        *why = name + ": an empty file";
        return false;
    }
    File old;
    if (find(c, name, &old)) {
        if (!replace) {
            *why = "a file named " + name +
                   " is on the card already (--replace puts this one in its place)";
            return false;
        }
        // The old file goes first, so that its blocks, its slot and its place as the card's one
        // game count as free for the new one.
        if (!remove(&c, name, why)) return false;
    }
    std::vector<File> files;
    if (!list(c, &files, why)) return false;
    Root r;
    // The result can be ignored: list has just passed the same test on the same bytes.
    card_root(c, &r, why);
    uint8_t* fat = c.data() + r.fat * BLOCK_SIZE;

    std::vector<int> take;
    if (game) {
        for (const File& f : files)
            if (f.game) {
                *why = "the card holds a game already (" + f.name + "); a card holds one";
                return false;
            }
        if (blocks < GAME_MIN_BLOCKS || blocks > USER_BLOCKS) {
            *why =
                name + ": a game of " + std::to_string(blocks) + " blocks cannot start (2 to 200)";
            return false;
        }
        // A game must lie in one run from block 0, so free blocks elsewhere do not help and a
        // single used block in the run is a refusal.
        for (int b = 0; b < blocks; b++) {
            if (get16(fat + 2 * b) != FREE) {
                *why = "the game needs blocks 0-" + std::to_string(blocks - 1) +
                       " free, and block " + std::to_string(b) +
                       " is in use (vmu-card defrag moves data files up)";
                return false;
            }
            take.push_back(b);
        }
    } else {
        // Data is taken from the top down, which leaves the low blocks free for a game as long as
        // possible. The highest free block becomes the file's first.
        for (int b = USER_BLOCKS - 1; b >= 0 && static_cast<int>(take.size()) < blocks; b--)
            if (get16(fat + 2 * b) == FREE) take.push_back(b);
        if (static_cast<int>(take.size()) < blocks) {
            *why = "no room: " + name + " needs " + std::to_string(blocks) +
                   " blocks, the card has " + std::to_string(free_blocks(c)) + " free";
            return false;
        }
    }
    int slot = -1;
    for (int e : dir_slots(c, r))
        if (c[e + E_TYPE] == 0) {
            slot = e;
            break;
        }
    if (slot < 0) {
        *why = "no room in the card's directory";
        return false;
    }
    for (size_t k = 0; k < take.size(); k++) {
        const int b = take[k];
        // Blocks taken as 199, 198, 197 are chained 199 to 198, 198 to 197, and 197 gets the end
        // mark.
        put16(fat + 2 * b, k + 1 < take.size() ? take[k + 1] : END_OF_CHAIN);
        uint8_t* dst = c.data() + b * BLOCK_SIZE;
        // Cleared first because the block may hold an old file's bytes, which would otherwise
        // remain behind a last block that is only partly filled.
        std::memset(dst, 0, BLOCK_SIZE);
        const size_t from = k * BLOCK_SIZE;
        std::memcpy(dst, data.data() + from, std::min<size_t>(BLOCK_SIZE, data.size() - from));
    }
    uint8_t* e = c.data() + slot;
    std::memcpy(e, entry.data(), ENTRY_SIZE);
    // Must follow the copy of the entry, whose values for these two fields are zero from from_vmi
    // and game_entry, or belong to another card when from from_dci.
    put16(e + E_FIRST, take[0]);
    put16(e + E_SIZE, blocks);
    *card = std::move(c);
    return true;
}

// Packs the files again so that the free blocks form one run: the game from block 0 up, data from
// the top down. It needs a faultless card: since no block is shared and each chain is as long as
// its entry says, the files fit again and top cannot run below 0.
bool defrag(Bytes* card, std::string* why) {
    const std::vector<std::string> faults = check(*card);
    if (!faults.empty()) {
        *why = "the card has faults (" + faults[0] + "); vmu-card check lists them";
        return false;
    }
    std::vector<File> files;
    if (!list(*card, &files, why)) return false;
    std::vector<Bytes> datas(files.size());
    // Every file is read into memory before anything is cleared; one that cannot be read ends the
    // work with the card unchanged.
    for (size_t i = 0; i < files.size(); i++)
        if (!read_file(*card, files[i], &datas[i], why)) return false;
    Bytes c = *card;
    Root r;
    card_root(c, &r, why);
    uint8_t* fat = c.data() + r.fat * BLOCK_SIZE;
    // Only the files' blocks are wiped. The directory stays, so each entry keeps its slot and only
    // its first block has to be changed.
    std::memset(c.data(), 0, USER_BLOCKS * BLOCK_SIZE);
    for (int b = 0; b < USER_BLOCKS; b++) put16(fat + 2 * b, FREE);
    int top = USER_BLOCKS - 1;
    for (size_t i = 0; i < files.size(); i++) {
        const File& f = files[i];
        std::vector<int> take;
        // A game of 3 blocks with data files of 2 and 4 gives 0-2, then 199-198 and 197-194,
        // leaving 3-193 free in one run.
        for (int k = 0; k < f.blocks; k++) take.push_back(f.game ? k : top--);
        for (size_t k = 0; k < take.size(); k++) {
            put16(fat + 2 * take[k], k + 1 < take.size() ? take[k + 1] : END_OF_CHAIN);
            std::memcpy(c.data() + take[k] * BLOCK_SIZE, datas[i].data() + k * BLOCK_SIZE,
                        BLOCK_SIZE);
        }
        put16(c.data() + f.entry + E_FIRST, take.empty() ? 0 : take[0]);
    }
    *card = std::move(c);
    return true;
}

// Builds the .vmi that goes with a file's .vms. Fields with no source, such as the description of
// data too short for a header, stay zero from the memset.
void to_vmi(const File& f, const Bytes& data, const std::string& vms_name, uint8_t vmi[108]) {
    using namespace vmsfile;
    std::memset(vmi, 0, VMI_BYTES);
    // A longer name is cut and a shorter one is followed by zeros. The checksum is made from this
    // field, so it has to be filled first.
    std::memcpy(vmi + V_RESOURCE, vms_name.data(), std::min<size_t>(RESOURCE_LEN, vms_name.size()));
    vmi_checksum(vmi + V_RESOURCE, vmi + V_CHECKSUM);
    const size_t h = header_at(f);
    if (data.size() >= h + HEADER_BYTES)
        std::memcpy(vmi + V_DESCRIPTION, data.data() + h + H_DC_TEXT, DESCRIPTION_LEN);
    const uint8_t* t = f.raw.data() + E_TIME;
    // The year is two BCD bytes, century first: 0x19 0x99 gives 19 * 100 + 99 = 1999.
    const int year = bcd(t[0]) * 100 + bcd(t[1]);
    put16(vmi + V_YEAR, year);
    vmi[V_MONTH] = static_cast<uint8_t>(bcd(t[2]));
    vmi[V_DAY] = static_cast<uint8_t>(bcd(t[3]));
    vmi[V_HOUR] = static_cast<uint8_t>(bcd(t[4]));
    vmi[V_MINUTE] = static_cast<uint8_t>(bcd(t[5]));
    vmi[V_SECOND] = static_cast<uint8_t>(bcd(t[6]));
    vmi[V_WEEKDAY] = static_cast<uint8_t>((bcd(t[7]) + 1) % 7);  // Sunday is 0 here
    put16(vmi + V_FILE_NUMBER, 1);
    std::memcpy(vmi + V_FILENAME, f.raw.data() + E_NAME, FILENAME_LEN);
    put16(vmi + V_MODE, (f.game ? MODE_GAME : 0) | (f.copy_protected ? MODE_PROTECT : 0));
    const uint32_t n = static_cast<uint32_t>(data.size());
    // Lowest byte first. from_vmi compares this number with the length of the .vms, so data must
    // be the very bytes written there.
    for (int i = 0; i < 4; i++) vmi[V_SIZE + i] = static_cast<uint8_t>(n >> (8 * i));
}

// The way back from to_vmi: makes a directory entry from a .vmi once it agrees with its .vms. The
// entry is written only after the last refusal, so a failure leaves *entry alone.
bool from_vmi(const uint8_t vmi[108], const Bytes& vms, Entry* entry, std::string* why) {
    using namespace vmsfile;
    if (!vmi_valid(vmi)) {
        *why = "the .vmi's checksum does not fit its resource name: a damaged .vmi";
        return false;
    }
    const uint32_t size = get32(vmi + V_SIZE);
    if (size != vms.size()) {
        *why = "the .vmi gives " + std::to_string(size) + " bytes, the .vms has " +
               std::to_string(vms.size());
        return false;
    }
    const bool game = vmi_is_game(vmi);
    // The length is tested first, so the .vms surely reaches past a game's header before its
    // contents are looked at.
    if (game && (vms.size() < GAME_HEADER_AT + HEADER_BYTES ||
                 data_header(vms.data(), static_cast<int>(vms.size())))) {
        *why = "the .vmi says a game, but the .vms is saved data";
        return false;
    }
    if (!game && vms.size() < HEADER_BYTES) {
        *why = "the .vmi says saved data, but the .vms is too short for a header";
        return false;
    }
    // First block and size stay 0 here, as they depend on the card; insert sets them.
    entry->fill(0);
    uint8_t* e = entry->data();
    e[E_TYPE] = game ? GAME_ENTRY : DATA_ENTRY;
    e[E_COPY] = (get16(vmi + V_MODE) & MODE_PROTECT) ? 0xFF : 0x00;
    std::memcpy(e + E_NAME, vmi + V_FILENAME, NAME_LEN);
    const int year = get16(vmi + V_YEAR);
    // The year is split as the card keeps it, 1999 into 19 and 99, and the weekday turns from
    // Sunday as 0 to Monday as 0.
    const int t[TIME_LEN] = {year / 100,  year % 100,    vmi[V_MONTH],  vmi[V_DAY],
                             vmi[V_HOUR], vmi[V_MINUTE], vmi[V_SECOND], (vmi[V_WEEKDAY] + 6) % 7};
    // The remainder keeps a damaged field within two BCD digits: a month of 165 is stored as 65.
    for (int i = 0; i < TIME_LEN; i++) e[E_TIME + i] = static_cast<uint8_t>(tobcd(t[i] % 100));
    put16(e + E_HEADER, game ? 1 : 0);
    return true;
}

// Makes an entry for a game that comes without a .vmi, with its name taken from the file's and its
// time from now. Saved data is refused, since its name on the card cannot be worked out from the
// .vms.
bool game_entry(const std::string& vms_name, const Bytes& vms, const std::tm& now, Entry* entry,
                std::string* why) {
    if (vmsfile::data_header(vms.data(), static_cast<int>(vms.size()))) {
        *why = "saved data needs the .vmi that came with it (it names the file on the card)";
        return false;
    }
    if (vms.size() < vmsfile::GAME_HEADER_AT + vmsfile::HEADER_BYTES) {
        *why = "too short for a game (" + std::to_string(vms.size()) + " bytes)";
        return false;
    }
    entry->fill(0);
    uint8_t* e = entry->data();
    e[E_TYPE] = GAME_ENTRY;
    // Always fills the whole field: a long name is cut and a short one padded with spaces.
    // "my-game" becomes "MY_GAME", as letters are raised and other characters turn into
    // underscores.
    for (int i = 0; i < NAME_LEN; i++) {
        char ch = i < static_cast<int>(vms_name.size()) ? vms_name[i] : ' ';
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ';
        e[E_NAME + i] = static_cast<uint8_t>(ok ? ch : '_');
    }
    set_time(e + E_TIME, now);
    put16(e + E_HEADER, 1);
    return true;
}

Bytes to_dci(const File& f, const Bytes& data) {
    Bytes d(f.raw.begin(), f.raw.end());
    d.insert(d.end(), data.begin(), data.end());
    // Only the data is reversed; the entry in front keeps its byte order, and from_dci reads it
    // that way.
    reverse_words(d.data() + ENTRY_SIZE, data.size());
    return d;
}

// Splits a .dci into entry and data. *entry is filled before the checks are done, so after a
// failure it must not be used.
bool from_dci(const Bytes& dci, Entry* entry, Bytes* data, std::string* why) {
    if (dci.size() < ENTRY_SIZE) {
        *why = "damaged .dci file (shorter than its entry)";
        return false;
    }
    std::memcpy(entry->data(), dci.data(), ENTRY_SIZE);
    const uint8_t type = (*entry)[E_TYPE];
    // The length comes from the entry's block count, not from the file's size: bytes beyond it are
    // ignored, and too few are a refusal.
    const size_t bytes = static_cast<size_t>(get16(entry->data() + E_SIZE)) * BLOCK_SIZE;
    if ((type != GAME_ENTRY && type != DATA_ENTRY) || bytes == 0 ||
        dci.size() < ENTRY_SIZE + bytes) {
        *why = "damaged .dci file (its entry does not fit what follows)";
        return false;
    }
    data->assign(dci.begin() + ENTRY_SIZE, dci.begin() + ENTRY_SIZE + bytes);
    reverse_words(data->data(), data->size());
    return true;
}

// Draws the icon's frames side by side into one picture, ICON_SIDE * frames wide, four bytes to a
// pixel in the order red, green, blue, alpha. On failure neither *frames nor *rgba is changed.
bool icon_rgba(const File& f, const Bytes& data, int* frames, Bytes* rgba, std::string* why) {
    using namespace vmsfile;
    const size_t h = header_at(f);
    if (data.size() < h + HEADER_BYTES) {
        *why = f.name + ": no header";
        return false;
    }
    const uint8_t* hd = data.data() + h;
    const int n = get16(hd + H_ICONS);
    // This bounds the reads in the loops below, which do no checks of their own: the last frame's
    // last byte must lie within data.
    if (n < 1 || n > 16 || data.size() < h + H_ICON_DATA + static_cast<size_t>(n) * ICON_BYTES) {
        *why =
            f.name + ": its header gives " + std::to_string(n) + " icons, which it does not hold";
        return false;
    }
    *frames = n;
    const int w = ICON_SIDE * n;
    rgba->assign(static_cast<size_t>(w) * ICON_SIDE * 4, 0);
    for (int k = 0; k < n; k++)
        for (int y = 0; y < ICON_SIDE; y++)
            for (int x = 0; x < ICON_SIDE; x++) {
                // Two pixels share a byte, the left one in the high half: x = 5 reads byte 2 of
                // its row and takes the low half.
                const uint8_t byte = hd[H_ICON_DATA + k * ICON_BYTES + y * ICON_SIDE / 2 + x / 2];
                const int index = x % 2 ? byte & 15 : byte >> 4;
                const int c = get16(hd + H_PALETTE + 2 * index);  // ARGB, 4 bits each
                // A row spans all frames, so y counts in steps of w and frame k starts k *
                // ICON_SIDE pixels in.
                uint8_t* px = rgba->data() + (static_cast<size_t>(y) * w + k * ICON_SIDE + x) * 4;
                // Times 17 spreads 0-15 evenly over 0-255: 8 becomes 136 and 15 becomes 255. The
                // colour 0xF80A gives 136, 0, 170 with alpha 255.
                px[0] = static_cast<uint8_t>((c >> 8 & 15) * 17);
                px[1] = static_cast<uint8_t>((c >> 4 & 15) * 17);
                px[2] = static_cast<uint8_t>((c & 15) * 17);
                px[3] = static_cast<uint8_t>((c >> 12 & 15) * 17);
            }
    return true;
}

}  // namespace cardfs
