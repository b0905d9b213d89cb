// vmu-disasm: a game image as a source that vmu-asm assembles back to the same bytes.
//   vmu-disasm GAME [-o FILE.s]
// With -o, a game's icon is drawn beside the source as FILE.icon.png (or .gif for two or
// three frames) and included; to standard output the icon stays data.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "source.h"

namespace {

constexpr const char* USAGE = "usage: vmu-disasm GAME [-o FILE.s]\n";
constexpr size_t MAX_IMAGE = 0x20000;  // the whole flash

int usage(const char* why) {
    if (why) std::fprintf(stderr, "vmu-disasm: %s\n", why);
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string game, out;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "-o") {
            if (i + 1 >= argc || !*argv[i + 1]) return usage("-o needs a file name");
            out = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (game.empty()) {
            game = a;
        } else {
            return usage("more than one game given");
        }
    }
    if (game.empty()) return usage("no game given");

    // Only a regular file, and no more than a flash holds: a FIFO or a device is not waited on.
    struct stat st;
    if (stat(game.c_str(), &st) != 0) {
        std::fprintf(stderr, "vmu-disasm: %s: %s\n", game.c_str(), std::strerror(errno));
        return 1;
    }
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > MAX_IMAGE) {
        std::fprintf(stderr,
                     "vmu-disasm: %s: not a game image (a regular file of at most %zu bytes)\n",
                     game.c_str(), MAX_IMAGE);
        return 1;
    }
    std::FILE* f = std::fopen(game.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "vmu-disasm: %s: %s\n", game.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> img(MAX_IMAGE + 1);
    const size_t n = std::fread(img.data(), 1, img.size(), f);
    const bool err = std::ferror(f);
    std::fclose(f);
    if (err || n > MAX_IMAGE) {
        std::fprintf(stderr, "vmu-disasm: %s: cannot read it whole\n", game.c_str());
        return 1;
    }
    const size_t slash = game.rfind('/');
    // The picture's name beside the source: FILE.s gives FILE.icon.png; one the source cannot
    // quote keeps the icon as data.
    std::string stem;
    if (!out.empty() && VMU_DISASM_PICTURES) {
        const size_t o_slash = out.rfind('/');
        stem = o_slash == std::string::npos ? out : out.substr(o_slash + 1);
        if (stem.size() > 2 && stem.compare(stem.size() - 2, 2, ".s") == 0)
            stem.resize(stem.size() - 2);
        stem += ".icon";
        if (stem.find_first_of("\"\\") != std::string::npos) stem.clear();
    }
    IconPicture icon;
    const std::string text = disassemble_image(
        img.data(), n, slash == std::string::npos ? game : game.substr(slash + 1), stem, &icon);
    if (out.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string why;
    if (!icon.file.empty()) {
        std::vector<uint8_t> picture;
        const size_t o_slash = out.rfind('/');
        const std::string path =
            (o_slash == std::string::npos ? "" : out.substr(0, o_slash + 1)) + icon.file;
        if (!icon_picture_file(icon, &picture, &why)) {
            std::fprintf(stderr, "vmu-disasm: %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
        if (!write_file_atomic(path, picture.data(), picture.size(), &why)) {
            std::fprintf(stderr, "vmu-disasm: cannot write %s\n", why.c_str());
            return 1;
        }
    }
    if (!write_file_atomic(out, text.data(), text.size(), &why)) {
        std::fprintf(stderr, "vmu-disasm: cannot write %s\n", why.c_str());
        return 1;
    }
    return 0;
}
