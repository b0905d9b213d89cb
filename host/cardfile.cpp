// A memory card written back with its backup: see cardfile.h.
#include "cardfile.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "atomicfile.h"
#include "flashlayout.h"
#include "pathname.h"
#include "readfile.h"

namespace {

constexpr size_t CARD_BYTES = flashfs::BLOCKS * flashfs::BLOCK_SIZE;
constexpr int BACKUP_NAMES = 100;  // NAME.bak, then NAME.bak-2 up to this
constexpr char RECORD_MAGIC[] = "vmu backup 1";

uint64_t fnv(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string record_path(const std::string& card) {
    const std::string dir = folder_of(card);
    return dir + "." + card.substr(dir.size()) + ".backup";
}

struct Record {
    std::string backup;  // its name, in the card's folder
    uint64_t backup_hash = 0, card_hash = 0;
};

bool read_record(const std::string& card, Record* r) {
    std::string text;
    if (!read_file(record_path(card), FileKind::Card, &text, nullptr)) return false;
    char name[256] = {0};
    unsigned long long b = 0, c = 0;
    if (text.rfind(RECORD_MAGIC, 0) != 0 ||
        std::sscanf(text.c_str() + sizeof RECORD_MAGIC - 1, " backup %255s %llx card %llx", name,
                    &b, &c) != 3 ||
        std::strchr(name, '/'))
        return false;
    r->backup = name;
    r->backup_hash = b;
    r->card_hash = c;
    return true;
}

bool write_record(const std::string& card, const Record& r, std::string* why) {
    char buf[400];
    const int n =
        std::snprintf(buf, sizeof buf, "%s\nbackup %s %016" PRIx64 "\ncard %016" PRIx64 "\n",
                      RECORD_MAGIC, r.backup.c_str(), r.backup_hash, r.card_hash);
    return n > 0 && static_cast<size_t>(n) < sizeof buf &&
           write_file_atomic(record_path(card), buf, static_cast<size_t>(n), why);
}

// The record vouches for a backup of this very card: the card is what was last written, and
// the backup is still the bytes it was made with.
// A record that names the card itself (or a link to it) vouches for nothing: the write would
// take the only copy.
bool trusted(const std::string& card, const uint8_t* original, Record* r) {
    if (!read_record(card, r) || r->card_hash != fnv(original, CARD_BYTES)) return false;
    const std::string backup = folder_of(card) + r->backup;
    struct stat a, b;
    if (stat(card.c_str(), &a) == 0 && stat(backup.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return false;
    std::vector<uint8_t> bytes;
    return read_file(backup, FileKind::Card, &bytes, nullptr) && bytes.size() == CARD_BYTES &&
           fnv(bytes.data(), bytes.size()) == r->backup_hash;
}

}  // namespace

bool write_card(const std::string& path, const uint8_t* original, const uint8_t* card,
                bool* backed_up, std::string* why, std::string* note) {
    Record rec;
    if (!trusted(path, original, &rec)) {
        // The card as it came, kept under a name nothing else holds.
        std::string to;
        for (int n = 1; n <= BACKUP_NAMES && to.empty(); n++) {
            const std::string name = path + ".bak" + (n > 1 ? "-" + std::to_string(n) : "");
            if (!path_exists(name)) to = name;
        }
        if (to.empty()) {
            *why = path + ": no free name for its backup (" + path + ".bak up to -" +
                   std::to_string(BACKUP_NAMES) + "); the card is left as it was";
            return false;
        }
        if (!write_file_atomic(to, original, CARD_BYTES, why)) {
            *why += " (the card is left as it was)";
            return false;
        }
        rec.backup = to.substr(folder_of(path).size());
        rec.backup_hash = fnv(original, CARD_BYTES);
        if (note && to != path + ".bak")
            *note = path + ": its original kept as " + rec.backup + " (" +
                    path.substr(folder_of(path).size()) + ".bak is not of this card)";
    }
    *backed_up = true;
    if (!write_file_atomic(path, card, CARD_BYTES, why)) return false;
    // Without the record the next run only makes one backup more.
    rec.card_hash = fnv(card, CARD_BYTES);
    std::string ignored;
    write_record(path, rec, &ignored);
    return true;
}

std::string write_back_refusal(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if ((st.st_mode & 0222) == 0) return path + ": read-only (mode " + mode + "), not written";
    if (st.st_nlink > 1)
        return path + ": has " + std::to_string(st.st_nlink) +
               " hard links, which a new file would part, not written";
    return "";
}
