// A memory card written back with its backup: see cardfile.h.
#include "cardfile.h"

#include <sys/stat.h>

#include "atomicfile.h"
#include "flashlayout.h"

namespace {

constexpr size_t CARD_BYTES = flashfs::BLOCKS * flashfs::BLOCK_SIZE;

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool write_card(const std::string& path, const uint8_t* original, const uint8_t* card,
                bool* backed_up, std::string* why) {
    if (!*backed_up && !is_file(path + ".bak")) {
        // The card as it came, kept once: the player's way back whatever is done to it.
        if (!write_file_atomic(path + ".bak", original, CARD_BYTES, why)) {
            *why += " (the card is left as it was)";
            return false;
        }
    }
    *backed_up = true;
    return write_file_atomic(path, card, CARD_BYTES, why);
}
