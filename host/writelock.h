// One writer per card and save. A program that will write a file back first takes an advisory
// lock (flock) on ".NAME.lock" beside it, which holds its pid; a second program finds the lock
// taken, plays on without writing and can name the first. The lock goes with the process, so a
// crash leaves nothing held; the lock file is removed when the lock is let go.
#pragma once

#include <string>

struct WriteLock {
    int fd = -1;
    std::string path;  // the lock file
};

enum class LockResult {
    Taken,
    Held,         // another process holds it; *holder is its pid (0 when it cannot be read)
    Unavailable,  // no lock file can be made there (a read-only folder): writes fail anyway
};

// Takes the lock of target for l (letting go of any lock l had).
LockResult lock_for_writing(WriteLock& l, const std::string& target, long* holder);
void unlock(WriteLock& l);
// "PATH: written by another program (pid N)" for the messages.
std::string held_by(const std::string& target, long holder);
