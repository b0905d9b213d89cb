// The menu's line about a game file: see gameinfo.h.
#include "gameinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cardfs.h"
#include "vmsfile.h"

namespace {

// At most limit bytes of a regular file; empty when it is none.
cardfs::Bytes read_start(const std::string& path, size_t limit) {
    cardfs::Bytes b;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return b;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        b.resize(limit);
        size_t got = 0;
        for (ssize_t r; got < limit && (r = read(fd, b.data() + got, limit - got)) > 0;)
            got += static_cast<size_t>(r);
        b.resize(got);
    }
    close(fd);
    return b;
}

void take_icon(const cardfs::File& f, const cardfs::Bytes& data, GameInfo* info) {
    cardfs::Bytes rgba;
    std::string why;
    int frames = 0;
    if (!cardfs::icon_rgba(f, data, &frames, &rgba, &why)) return;
    // Frame 0 only: the first 32 dots of each row of the strip.
    const size_t row = static_cast<size_t>(vmsfile::ICON_SIDE) * 4;
    info->icon.clear();
    for (int y = 0; y < vmsfile::ICON_SIDE; y++)
        info->icon.insert(info->icon.end(), rgba.begin() + y * row * frames,
                          rgba.begin() + y * row * frames + row);
    info->icon_frames = frames;
}

// A game's header lies in its block 1; saved data's at its start.
void from_header(const cardfs::Bytes& data, bool game, GameInfo* info) {
    cardfs::File f;
    f.game = game;
    f.raw[flashfs::E_HEADER] = game ? 1 : 0;
    const size_t at = game ? vmsfile::GAME_HEADER_AT : 0;
    if (data.size() < at + vmsfile::HEADER_BYTES) return;
    const uint8_t* h = data.data() + at;
    char t[vmsfile::DC_TEXT_LEN + 1] = "";
    if (vmsfile::text_field(h + vmsfile::H_DC_TEXT, vmsfile::DC_TEXT_LEN))
        vmsfile::text(h + vmsfile::H_DC_TEXT, vmsfile::DC_TEXT_LEN, t);
    if (!t[0] && vmsfile::text_field(h + vmsfile::H_MENU_TEXT, vmsfile::MENU_TEXT_LEN))
        vmsfile::text(h + vmsfile::H_MENU_TEXT, vmsfile::MENU_TEXT_LEN, t);
    info->title = t;
    if (t[0]) take_icon(f, data, info);  // code where a header would be has no icon either
}

}  // namespace

GameInfo game_info(const std::string& path) {
    GameInfo info;
    const cardfs::Bytes data = read_start(path, cardfs::CARD_BYTES);
    if (data.size() >= static_cast<size_t>(flashfs::FS_START)) {  // a card: its game's
        std::vector<cardfs::File> files;
        std::string why;
        if (!cardfs::list(data, &files, &why)) return info;
        for (const cardfs::File& f : files) {
            cardfs::Bytes bytes;
            if (!f.game || !cardfs::read_file(data, f, &bytes, &why)) continue;
            info.title = f.title;
            take_icon(f, bytes, &info);
            return info;
        }
        return info;
    }
    info.saved_data = vmsfile::saved_data(path.c_str(), data.data(), static_cast<int>(data.size()));
    from_header(data, !info.saved_data, &info);
    return info;
}
