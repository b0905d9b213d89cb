// A scratch file per process for the loaders that take a path.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "support.h"

namespace fuzz {

namespace {

// Keeps one file for each ending, named after the process and rewritten on every call, so a caller
// must be done with the old bytes first. An exit handler removes them.
std::map<std::string, std::string> paths;

void remove_all() {
    for (const auto& p : paths) unlink(p.second.c_str());
}

}  // namespace

const std::string& scratch(const char* ending, const uint8_t* data, size_t size) {
    std::string& path = paths[ending];
    if (path.empty()) {
        // The lookup above already added the entry, so a size of 1 marks the first ending.
        if (paths.size() == 1) std::atexit(remove_all);
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        path = std::string(dir ? dir : "/tmp") + "/vmu-fuzz-" + std::to_string(getpid()) + ending;
    }
    // O_CREAT makes the file again if a caller renamed it away.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || (size && write(fd, data, size) != static_cast<ssize_t>(size))) {
        std::perror(path.c_str());
        std::abort();
    }
    close(fd);
    return path;
}

}  // namespace fuzz
