// The player's note on a refused game file: see loadnote.h.
#include "loadnote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cardfs.h"
#include "vmsfile.h"

namespace {

// At most limit bytes of a regular file.
cardfs::Bytes read_some(const std::string& path, size_t limit) {
    cardfs::Bytes b;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so fstat gets the
    // chance to turn it away.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0) return b;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        b.resize(limit);
        ssize_t got = read(fd, b.data(), limit);
        // Cut to the bytes really read, none after an error, so data_title can tell a short file
        // by its size before it uses fixed offsets.
        b.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    close(fd);
    return b;
}

// The title: the .vmi's description (beside it, any case), else the header's texts.
std::string data_title(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, not to an extension: saves.d/foo is its own
    // stem, while saves.d/foo.vms gives saves.d/foo.
    const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                 ? path
                                 : path.substr(0, dot);
    char t[vmsfile::DC_TEXT_LEN + 1] = "";
    // The three bits of variant pick which letters of the extension are upper case: 0 tries .vmi,
    // 5 tries .VmI and 7 tries .VMI. The search ends at the first that yields any text.
    for (int variant = 0; variant < 8 && !t[0]; variant++) {
        std::string ext = ".vmi";
        for (int i = 0; i < 3; i++)
            if (variant >> i & 1) ext[1 + i] = static_cast<char>(ext[1 + i] - 32);
        const cardfs::Bytes vmi = read_some(stem + ext, vmsfile::VMI_BYTES);
        if (vmi.size() == vmsfile::VMI_BYTES)
            vmsfile::text(vmi.data() + vmsfile::V_DESCRIPTION, vmsfile::DESCRIPTION_LEN, t);
    }
    const cardfs::Bytes head = read_some(path, vmsfile::HEADER_BYTES);
    // Reached with t still empty when no .vmi gave a description; a file shorter than a header
    // then leaves the title empty, and load_note says "this" instead.
    if (!t[0] && head.size() == vmsfile::HEADER_BYTES) {
        vmsfile::text(head.data() + vmsfile::H_DC_TEXT, vmsfile::DC_TEXT_LEN, t);
        if (!t[0]) vmsfile::text(head.data() + vmsfile::H_MENU_TEXT, vmsfile::MENU_TEXT_LEN, t);
    }
    return t;
}

}  // namespace

std::string load_note(const std::string& path, LoadFault fault) {
    constexpr const char* HOW = "vmu-card insert";
    if (fault == LoadFault::SaveData) {
        const std::string title = data_title(path);
        return (title.empty() ? "this" : "\"" + title + "\"") +
               " is saved data, not a game; put it on a card with " + HOW;
    }
    if (fault != LoadFault::NoGame) return "";
    std::vector<cardfs::File> files;
    std::string why;
    if (!cardfs::list(read_some(path, cardfs::CARD_BYTES), &files, &why)) return "";
    std::string held = files.empty() ? "the card is empty" : "it holds ";
    // Names at most two files and counts the rest: two read "A and B", five read "A, B and 3
    // more".
    for (size_t i = 0; i < files.size() && i < 2; i++)
        held += (i ? (files.size() == 2 ? " and " : ", ") : "") + files[i].name;
    if (files.size() > 2) held += " and " + std::to_string(files.size() - 2) + " more";
    return held + "; add a game with " + HOW;
}
