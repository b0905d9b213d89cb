// Temporary folders for tests of files kept on disk, and disks that misbehave: a read-only one
// and a full one. A small tmpfs is mounted when the tests may mount (root); otherwise a
// read-only folder is one without write permission and a full disk is the file-size limit
// (RLIMIT_FSIZE), which fails a write with EFBIG as a full disk fails it with ENOSPC.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scratch {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
struct Dir {
    std::string path;
    Dir();
    ~Dir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A folder on a tmpfs of `bytes`, or a plain folder when mounting is not allowed (mounted
// then false).
struct Disk {
    Dir dir;
    std::string path;
    bool mounted = false;
    explicit Disk(size_t bytes);
    ~Disk();
    // From now on every change is refused; false when that cannot be had here (root without
    // mounting: permissions do not stop root).
    bool make_read_only();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Runs body with "the disk is full": a mounted Disk is made full by a file that takes all its
// room; otherwise the file-size limit is lowered to `limit` for the body (SIGXFSZ ignored, so
// a write fails with EFBIG as it would with ENOSPC instead of killing the process).
void with_full_disk(const Disk& d, size_t limit, const std::function<void()>& body);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& b);
bool exists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> list(const std::string& dir);

}  // namespace scratch
