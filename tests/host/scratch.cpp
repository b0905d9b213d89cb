/*
 * Makes temporary folders and provokes disk failures in them, then clears up through destructors.
 * A Disk holds a Dir and tries to mount a tmpfs inside it; the outcome, kept in mounted, decides
 * how the read-only and full states are produced later. Without a mount, the full state is a limit
 * on the whole process, so it covers writes outside the Disk too while the body runs.
 */
#include "scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace scratch {

Dir::Dir() {
    std::string t = (fs::temp_directory_path() / "vmu-test-XXXXXX").string();
    // mkdtemp replaces the X's in t itself, so t holds the real name afterwards.
    if (!mkdtemp(t.data())) std::abort();
    path = t;
}

Dir::~Dir() {
    std::error_code ec;
    // A folder left read-only must be writable again to be emptied.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    // A folder is opened up before the iterator steps into it, so nested locked folders are
    // reached as well.
    for (const auto& e : fs::recursive_directory_iterator(path, ec))
        if (e.is_directory(ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

Disk::Disk(size_t bytes) {
    path = dir / "disk";
    fs::create_directory(path);
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    // VMU_TEST_NO_MOUNT=1 tries the other way, as on a machine where mounting is not allowed.
    const char* no = std::getenv("VMU_TEST_NO_MOUNT");
    mounted = !(no && *no == '1') && geteuid() == 0 &&
              mount("tmpfs", path.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

Disk::~Disk() {
    // This body runs before the member dir is destroyed, so the mount is gone before Dir empties
    // the folder. MNT_DETACH works even while a file there is still open.
    if (mounted) umount2(path.c_str(), MNT_DETACH);
}

bool Disk::make_read_only() {
    if (mounted) {
        if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return false;
    } else {
        chmod(path.c_str(), 0555);
    }
    // Success of the calls above proves little, as root passes permission bits; creating a file
    // settles it.
    const std::string probe = path + "/.probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return true;
    close(fd);
    unlink(probe.c_str());
    return false;
}

void with_full_disk(const Disk& d, size_t limit, const std::function<void()>& body) {
    if (d.mounted) {
        const std::string filler = d.path + "/.filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(4096, 'x');
            // Ends at the first failed write; the block around it closes the stream before the
            // body runs.
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        body();
        unlink(filler.c_str());
        return;
    }
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    // The hard limit stays, so the soft one can be raised again without privileges.
    low.rlim_cur = limit;
    struct sigaction ign {
    }, was{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &was);
    setrlimit(RLIMIT_FSIZE, &low);
    body();
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &was, nullptr);
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link exists too.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace scratch
