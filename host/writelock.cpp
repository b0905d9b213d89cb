// Advisory locks of the files we write back: see writelock.h.
#include "writelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::string lock_path_of(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    return dir + "." + target.substr(dir.size()) + ".lock";
}

long read_pid(int fd) {
    char buf[24] = {0};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    return n > 0 ? std::strtol(buf, nullptr, 10) : 0;
}

}  // namespace

LockResult lock_for_writing(WriteLock& l, const std::string& target, long* holder) {
    unlock(l);
    *holder = 0;
    // A symbolic link's target is what gets written, so its lock is the one that counts.
    char* real = realpath(target.c_str(), nullptr);
    const std::string path = lock_path_of(real ? real : target);
    std::free(real);
    for (int tries = 0; tries < 10; tries++) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return LockResult::Unavailable;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            *holder = held ? read_pid(fd) : 0;
            close(fd);
            return held ? LockResult::Held : LockResult::Unavailable;
        }
        // The holder before us may have removed the file between our open and our lock: the
        // lock is ours only when the name still leads to the file locked.
        struct stat a, b;
        if (fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
            a.st_ino == b.st_ino) {
            const std::string pid = std::to_string(getpid()) + "\n";
            if (ftruncate(fd, 0) != 0 ||
                pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
                // The lock holds without the pid; the other program just cannot name us.
            }
            l.fd = fd;
            l.path = path;
            return LockResult::Taken;
        }
        close(fd);
    }
    return LockResult::Unavailable;
}

void unlock(WriteLock& l) {
    if (l.fd < 0) return;
    // Removed while still held, so no one locks a file that is going away.
    unlink(l.path.c_str());
    close(l.fd);
    l.fd = -1;
    l.path.clear();
}

std::string held_by(const std::string& target, long holder) {
    return target + ": written by another program" +
           (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string());
}
