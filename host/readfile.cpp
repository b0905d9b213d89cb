// Reading a file of a known kind: regular, bounded, never waited on.
#include "readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// Far past what any real file of the kind holds; small enough that a wrong file costs little.
constexpr FileLimits LIMITS[] = {
    {"a game", 16 * MiB, 0},
    {"a memory card", 1 * MiB, 0},
    {"a state", 16 * MiB, 0},
    {"a save", 1 * MiB, 0},
    {"a config file", 1 * MiB, 1000},
    {"a key script", 64 * MiB, 4096},
    {"a listing", 64 * MiB, 65536},
    {"a symbol file", 16 * MiB, 4096},
    {"a debugger script", 16 * MiB, 4096},
    {"a source file", 16 * MiB, 0},
    {"a picture", 16 * MiB, 0},
};
// file_limits() indexes the table by the enum's value, so the rows must keep FileKind's order;
// this checks only their number.
static_assert(sizeof LIMITS / sizeof LIMITS[0] == static_cast<size_t>(FileKind::Picture) + 1);

// errno is set last because building the message may change it; the constant false lets callers
// return the call directly.
bool fail(std::string* why, const std::string& path, const std::string& reason, int err) {
    if (why) *why = path + ": " + reason;
    errno = err;
    return false;
}

template <typename Buffer>
bool read_into(const std::string& path, FileKind kind, Buffer* out, std::string* why) {
    out->clear();
    const FileLimits& lim = file_limits(kind);
    // O_NONBLOCK: a FIFO without a writer would hold the open for ever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        return fail(why, path, std::strerror(err), err);
    }
    // Asking the open descriptor, not the path, makes the checks hold for the very file that is
    // read, even if the name is replaced meanwhile.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return fail(why, path, std::strerror(err), err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        const bool dir = S_ISDIR(st.st_mode);
        return fail(why, path,
                    std::string("not a regular file") + (dir ? " (a folder)" : "") +
                        ", not read as " + lim.what,
                    dir ? EISDIR : ENODEV);
    }
    // Closes fd itself, so whoever calls it must return at once.
    const auto too_large = [&] {
        close(fd);
        return fail(why, path,
                    std::string("larger than ") + std::to_string(lim.max_bytes >> 10) +
                        " KiB, not read as " + lim.what,
                    EFBIG);
    };
    if (static_cast<uint64_t>(st.st_size) > lim.max_bytes) return too_large();
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (true) {
        // One byte past the size seen: a file that grew is read on, up to the limit.
        if (got == out->size()) {
            // The buffer cannot grow past the limit, and a zero-length read would look like the
            // end of the file. Reading one spare byte tells a file of exactly max_bytes, which is
            // accepted, from a longer one.
            if (got >= lim.max_bytes) {
                char extra;
                ssize_t r;
                do r = read(fd, &extra, 1);
                while (r < 0 && errno == EINTR);
                if (r > 0) return too_large();
                if (r < 0) break;
                close(fd);
                return true;
            }
            // A 100-byte file gets here with got at 100: the buffer grows to 65636, the next read
            // returns 0, and the resize below trims it back to 100.
            out->resize(std::min<uint64_t>(lim.max_bytes, got + 65536));
        }
        const ssize_t r = read(fd, &(*out)[got], out->size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) {
            out->resize(got);
            close(fd);
            return true;
        }
        got += static_cast<size_t>(r);
    }
    // Both breaks above follow a failed read, whose errno must be saved before close can change
    // it.
    const int err = errno;
    close(fd);
    out->clear();
    return fail(why, path, std::strerror(err), err);
}

}  // namespace

const FileLimits& file_limits(FileKind kind) {
    return LIMITS[static_cast<size_t>(kind)];
}

bool read_file(const std::string& path, FileKind kind, std::string* out, std::string* why) {
    return read_into(path, kind, out, why);
}

bool read_file(const std::string& path, FileKind kind, std::vector<uint8_t>* out,
               std::string* why) {
    return read_into(path, kind, out, why);
}

bool LineReader::next(std::string& line) {
    line.clear();
    too_long = false;
    // A final newline yields no extra empty line: after "a\n", at is 2, the text's size, and the
    // next call returns false.
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t n = end - at;
    if (n && text[at + n - 1] == '\r') n--;
    // The carriage return is already gone, so it does not count towards the limit. The part cut
    // off is skipped, not given as the next line, because at moves on from end.
    if (max_line && n > max_line) {
        n = max_line;
        too_long = true;
    }
    line.assign(text, at, n);
    at = end + 1;
    return true;
}
