// vmu-card's work on a memory card (its first 128 KiB) and a file to put on it (the bytes past
// them, as a .dci): listing, checking, icons, taking each file off and back, deleting,
// inserting and defragmenting. A change that is made must leave a card that check() passes,
// with every file it had byte for byte.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cardfs.h"

using namespace cardfs;

namespace {

void require(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_card.cpp:%d: the card tool broke its promise\n", line);
    __builtin_trap();
}

// The bytes of each file named, in the order given.
std::vector<Bytes> contents(const Bytes& card, const std::vector<File>& files) {
    std::vector<Bytes> out;
    std::string why;
    for (const File& f : files) {
        File now;
        Bytes b;
        require(find(card, f.name, &now) && read_file(card, now, &b, &why));
        out.push_back(b);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t n = std::min(size, CARD_BYTES);
    Bytes card(data, data + n);
    card.resize(CARD_BYTES, 0);
    const Bytes extra(data + n, data + size);
    std::vector<File> files;
    std::string why;
    if (!list(card, &files, &why)) return 0;
    const bool sound = check(card).empty();
    free_blocks(card);

    for (const File& f : files) {
        Bytes b, rgba, back;
        if (!read_file(card, f, &b, &why)) continue;
        int frames = 0;
        icon_rgba(f, b, &frames, &rgba, &why);
        uint8_t vmi[108];
        to_vmi(f, b, "FILE", vmi);
        Entry e;
        from_vmi(vmi, b, &e, &why);
        if (f.blocks > 0) require(from_dci(to_dci(f, b), &e, &back, &why) && back == b);
    }

    Bytes d = card;
    if (defrag(&d, &why)) {
        require(sound && check(d).empty());
        require(contents(d, files) == contents(card, files));
    }
    if (!files.empty()) {
        Bytes r = card;
        remove(&r, files[0].name, &why);
    }
    Entry e;
    Bytes file;
    if (from_dci(extra, &e, &file, &why)) {
        Bytes c = card;
        if (insert(&c, e, file, true, &why)) require(check(c).empty());
    }
    return 0;
}
