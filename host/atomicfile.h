// Files users keep (saves, cards, states, pictures, sound) are replaced atomically: the new
// bytes go to a temporary file in the target's own folder, which is flushed to the disk and then
// renamed over the target, and the folder is flushed too. A crash or a full disk at any moment
// leaves either the old file or the new one, never a torn one. A target that exists and is no
// regular file (a device such as /dev/null or /dev/full, a FIFO) is written in place instead.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// A file being written. Open it with atomic_open, write through fp (fwrite, libpng, ...), then
// atomic_commit or atomic_abort; a destroyed AtomicFile that was not committed is aborted.
struct AtomicFile {
    std::FILE* fp = nullptr;
    std::string path;  // the target (a symbolic link's own target, so the link stays)
    std::string tmp;   // ".NAME.tmp-PID-N" beside it; empty when written in place
    ~AtomicFile();
};

// Each returns false with a message ("path: reason") in *why; nothing is left behind.
bool atomic_open(AtomicFile& f, const std::string& path, std::string* why);
bool atomic_commit(AtomicFile& f, std::string* why);
void atomic_abort(AtomicFile& f);
// Whether path could be written now (its folder takes a new file, a device or FIFO opens for
// writing without waiting); nothing is left behind. For outputs written only at the end of a
// long run, so a wrong path shows at once.
bool atomic_check(const std::string& path, std::string* why);

// Removes from folder dir the temporary files ".NAME.tmp-PID-N" that a process of ours left
// when it was killed mid-write (its PID no longer runs); those of running processes stay.
// Returns how many were removed.
int atomic_clean(const std::string& dir);

// The whole of a file in one call.
bool write_file_atomic(const std::string& path, const void* data, size_t n, std::string* why);
