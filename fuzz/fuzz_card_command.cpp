// vmu-card as a user runs it: a command line and the files it names, in a folder of this
// target. Input: the arguments after "vmu-card" on the first line (split at blanks), then the
// card c.bin (128 KiB; a shorter one is padded, unless the line asks for "short"), then what
// follows it as f.dci and f.vms, files to insert. Arguments with a slash are left out, so
// that what the command writes stays in the folder. A card that the command changed must have
// come from a command that said it did (status 0), with its original kept in a backup.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "readfile.h"

int vmu_card_main(int argc, char** argv);

namespace fs = std::filesystem;

namespace {

constexpr size_t CARD = 131072;
std::string dir, home;

void put(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
}

std::vector<uint8_t> contents(const fs::path& p) {
    std::vector<uint8_t> b;
    read_file(p.string(), FileKind::Card, &b, nullptr);
    return b;
}

void remove_folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    dir = std::string(base ? base : "/tmp") + "/vmu-fuzz-card-" + std::to_string(getpid());
    fs::create_directories(dir);
    std::atexit(remove_folder);
    home = fs::current_path().string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    if (!nl) return 0;
    const std::string line(reinterpret_cast<const char*>(data), static_cast<size_t>(nl - data));
    std::vector<std::string> args{"vmu-card"};
    for (size_t at = 0; at < line.size();) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) args.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    if (args.size() > 12) return 0;
    for (const std::string& a : args)
        if (a.find('/') != std::string::npos || a.find('\0') != std::string::npos) return 0;
    const uint8_t* rest = nl + 1;
    const size_t rest_n = size - static_cast<size_t>(rest - data);
    const bool short_card = line.find("short") != std::string::npos;
    const size_t card_n = std::min(rest_n, CARD);
    std::vector<uint8_t> card(rest, rest + card_n);
    if (!short_card) card.resize(CARD, 0);
    put("c.bin", card.data(), card.size());
    put("f.dci", rest + card_n, rest_n - card_n);
    put("f.vms", rest + card_n, rest_n - card_n);

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // In the folder only while the command runs: libFuzzer's own paths stay as they were given.
    if (chdir(dir.c_str()) != 0) std::abort();
    const int status = vmu_card_main(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    if (chdir(home.c_str()) != 0) std::abort();
    if (status < 0 || status > 2) std::abort();

    const std::vector<uint8_t> now = contents(dir + "/c.bin");
    if (now != card) {
        bool kept = false;
        for (const auto& e : fs::directory_iterator(dir))
            kept = kept || (e.path().filename().string().rfind("c.bin.bak", 0) == 0 &&
                            contents(e.path()) == card);
        if (status != 0 || !kept) {
            std::fprintf(stderr, "the card changed (status %d) %s its original kept\n", status,
                         kept ? "with" : "without");
            std::abort();
        }
    }
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    return 0;
}
