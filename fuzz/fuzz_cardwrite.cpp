// Card write-back with its backup: the card on disk, a .bak and a record beside it (each from
// the input), and the card written back. Whatever was there, the card's original must be in a
// backup afterwards (or the card left as it was), and the card must hold what was written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardfile.h"
#include "folder.h"
#include "readfile.h"

namespace {

constexpr size_t CARD = 131072;

std::vector<uint8_t> read_all(const std::string& p) {
    std::vector<uint8_t> b;
    read_file(p, FileKind::Card, &b, nullptr);
    return b;
}

}  // namespace

// Input: 1 byte of flags, then the record's text up to a NUL, then bytes that fill the
// original card, the .bak and the new card in turn (repeated as needed).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data + 1, 0, size - 1));
    const size_t rec_len = nul ? static_cast<size_t>(nul - data - 1) : size - 1;
    const uint8_t* rest = data + 1 + rec_len + (nul ? 1 : 0);
    const size_t rest_n = size - static_cast<size_t>(rest - data);
    std::vector<uint8_t> fill(3 * CARD, 0);
    for (size_t i = 0; rest_n && i < fill.size(); i++) fill[i] = rest[i % rest_n];
    const uint8_t* original = fill.data();
    const uint8_t* bak = fill.data() + CARD;
    const uint8_t* card = fill.data() + 2 * CARD;

    const std::string dir = fuzz::asm_folder();
    const std::string path = dir + "/c.bin";
    fuzz::put_file("c.bin", reinterpret_cast<const char*>(original), CARD);
    if (flags & 1) fuzz::put_file("c.bin.bak", reinterpret_cast<const char*>(bak), CARD);
    if (flags & 2) fuzz::put_file("c.bin.bak-2", reinterpret_cast<const char*>(original), CARD);
    if (flags & 4)
        fuzz::put_file(".c.bin.backup", reinterpret_cast<const char*>(data + 1), rec_len);
    bool backed_up = false;
    std::string why, note;
    const bool ok = write_card(path, original, card, &backed_up, &why, &note);
    const std::vector<uint8_t> now = read_all(path);
    if (ok && now != std::vector<uint8_t>(card, card + CARD)) std::abort();
    if (!ok && now != std::vector<uint8_t>(original, original + CARD)) std::abort();
    // The original is kept in some backup: the record's, or one just made.
    bool kept = false;
    for (const char* b : {"c.bin.bak", "c.bin.bak-2", "c.bin.bak-3", "c.bin.bak-4"})
        kept = kept || read_all(dir + "/" + b) == std::vector<uint8_t>(original, original + CARD);
    if (ok && !kept) std::abort();
    for (const char* f :
         {"c.bin", "c.bin.bak", "c.bin.bak-2", "c.bin.bak-3", "c.bin.bak-4", ".c.bin.backup"})
        unlink((dir + "/" + f).c_str());
    return 0;
}
