// Atomic replacement of a file: temporary file beside it, fsync, rename, fsync of the folder.
#include "atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the temporary name within a file system's name limit whatever the target's length.
constexpr size_t TMP_NAME_KEEP = 200;

bool fail(std::string* why, const std::string& path, int err) {
    if (why) *why = path + ": " + std::strerror(err);
    return false;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writing through a symbolic link replaces the file it names and keeps the link.
std::string resolve(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r = real;
    std::free(real);
    return r;
}

// A folder's fsync makes the rename itself last; file systems that cannot do it say EINVAL.
bool sync_folder(const std::string& dir, std::string* why) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(why, dir, errno);
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    const int err = errno;
    close(fd);
    return ok ? true : fail(why, dir, err);
}

}  // namespace

AtomicFile::~AtomicFile() {
    atomic_abort(*this);
}

// A device or FIFO opened for writing in place. O_NONBLOCK makes a FIFO without a reader a
// refusal (ENXIO), not a wait for ever; writes then block as usual.
bool open_in_place(AtomicFile& f, const std::string& path, std::string* why) {
    const int fd = open(f.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(why, path, errno);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f.fp = fdopen(fd, "wb");
    if (!f.fp) {
        const int err = errno;
        close(fd);
        return fail(why, path, err);
    }
    return true;
}

bool atomic_open(AtomicFile& f, const std::string& path, std::string* why) {
    atomic_abort(f);
    f.path = resolve(path);
    struct stat st;
    const bool exists = stat(f.path.c_str(), &st) == 0;
    // A link that loops would otherwise be replaced by the new file.
    if (!exists && errno == ELOOP) return fail(why, path, ELOOP);
    if (exists && S_ISDIR(st.st_mode)) return fail(why, path, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) return open_in_place(f, path, why);
    const size_t slash = f.path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : f.path.substr(0, slash + 1);
    const std::string name = f.path.substr(dir.size()).substr(0, TMP_NAME_KEEP);

    static unsigned counter = 0;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        f.tmp =
            dir + "." + name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(f.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        f.tmp.clear();
        return fail(why, path, err);
    }
    // A replaced file keeps its permissions; a new one gets the umask's.
    if (exists) fchmod(fd, st.st_mode & 07777);
    f.fp = fdopen(fd, "wb");
    if (!f.fp) {
        const int err = errno;
        close(fd);
        atomic_abort(f);
        return fail(why, path, err);
    }
    return true;
}

bool atomic_commit(AtomicFile& f, std::string* why) {
    if (!f.fp) return fail(why, f.path, EBADF);
    errno = 0;
    bool ok = std::fflush(f.fp) == 0 && !std::ferror(f.fp);
    int err = errno ? errno : EIO;
    const bool in_place = f.tmp.empty();
    if (ok && !in_place && fsync(fileno(f.fp)) != 0) ok = false, err = errno;
    const int closed = std::fclose(f.fp);
    f.fp = nullptr;
    if (ok && closed != 0) ok = false, err = errno;
    if (ok && in_place) return true;
    if (ok && std::rename(f.tmp.c_str(), f.path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        atomic_abort(f);
        return fail(why, f.path, err);
    }
    f.tmp.clear();
    return sync_folder(folder_of(f.path), why);
}

void atomic_abort(AtomicFile& f) {
    if (f.fp) std::fclose(f.fp);
    f.fp = nullptr;
    if (!f.tmp.empty()) unlink(f.tmp.c_str());
    f.tmp.clear();
}

bool atomic_check(const std::string& path, std::string* why) {
    struct stat st;
    // A device or FIFO is not opened here: that alone would end a reader's stream.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return access(path.c_str(), W_OK) == 0 ? true : fail(why, path, errno);
    AtomicFile f;
    if (!atomic_open(f, path, why)) return false;
    atomic_abort(f);
    return true;
}

namespace {

// ".NAME.tmp-PID-N": the PID, or 0 when name is not such a file's.
long tmp_owner(const char* name) {
    if (name[0] != '.') return 0;
    const char* t = std::strstr(name + 1, ".tmp-");
    if (!t) return 0;
    for (const char* next; (next = std::strstr(t + 1, ".tmp-"));) t = next;  // the last one
    char* end = nullptr;
    const long pid = std::strtol(t + 5, &end, 10);
    if (pid <= 0 || end == t + 5 || *end != '-' ||
        !std::isdigit(static_cast<unsigned char>(end[1])))
        return 0;
    for (const char* p = end + 1; *p; p++)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    return pid;
}

}  // namespace

int atomic_clean(const std::string& dir) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        const long pid = tmp_owner(e->d_name);
        // EPERM: the process runs, as another user.
        if (pid == 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (unlinkat(dirfd(d), e->d_name, 0) == 0) removed++;
    }
    closedir(d);
    return removed;
}

bool write_file_atomic(const std::string& path, const void* data, size_t n, std::string* why) {
    AtomicFile f;
    if (!atomic_open(f, path, why)) return false;
    if (n && std::fwrite(data, 1, n, f.fp) != n) {
        const int err = errno ? errno : EIO;
        atomic_abort(f);
        return fail(why, path, err);
    }
    return atomic_commit(f, why);
}
