// The assembler targets' folder, filled from tests/games/dialect of the source tree.
#include "folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

// Holds the process's one scratch folder: empty until asm_folder() makes and fills it, then reused
// by put_file() and deleted by remove_folder() at exit.
std::string dir;

void remove_folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

const std::string& asm_folder() {
    if (!dir.empty()) return dir;
    // TMPDIR counts only when /dev/shm is not writable, and /tmp when that is unset too; process
    // 4242 may get /dev/shm/vmu-fuzz-asm-4242.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    dir = std::string(base ? base : "/tmp") + "/vmu-fuzz-asm-" + std::to_string(getpid());
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const char* name : {"sfr.i", "icon.gif", "ship.png"})
        fs::copy_file(fs::path(VMU_FUZZ_FILES) / name, fs::path(dir) / name,
                      fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
        std::abort();
    }
    // Registered after dir was constructed, so it runs before dir's destructor.
    std::atexit(remove_folder);
    return dir;
}

std::string put_file(const std::string& name, const char* data, size_t size) {
    const std::string path = asm_folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Size 0 skips fwrite and leaves an empty file; fclose is checked because buffered bytes may
    // fail only there.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

}  // namespace fuzz
