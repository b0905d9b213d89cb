// Atomic replacement on real disks: the target is either the old file or the new one, after
// errors, full and read-only disks, and a SIGKILL at any moment of a write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "atomicfile.h"
#include "scratch.h"

using scratch::Bytes;

namespace {

// Nothing but the named files: no temporary file is ever left behind.
void expect_only(const std::string& dir, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    EXPECT_EQ(scratch::list(dir), names);
}

TEST(AtomicFile, WritesNewAndReplacesOld) {
    scratch::Dir d;
    std::string why;
    for (const Bytes& b : {Bytes{1, 2, 3}, Bytes(70000, 9), Bytes{}}) {
        ASSERT_TRUE(write_file_atomic(d / "f", b.data(), b.size(), &why)) << why;
        EXPECT_EQ(scratch::read_file(d / "f"), b);
    }
    expect_only(d.path, {"f"});
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissions) {
    scratch::Dir d;
    scratch::write_file(d / "f", {1});
    chmod((d / "f").c_str(), 0640);
    const uint8_t b = 2;
    ASSERT_TRUE(write_file_atomic(d / "f", &b, 1, nullptr));
    struct stat st;
    stat((d / "f").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicFile, ALinkStaysALinkAndItsFileIsReplaced) {
    scratch::Dir d;
    scratch::write_file(d / "real", {1});
    ASSERT_EQ(symlink("real", (d / "link").c_str()), 0);
    const uint8_t b = 2;
    ASSERT_TRUE(write_file_atomic(d / "link", &b, 1, nullptr));
    struct stat st;
    lstat((d / "link").c_str(), &st);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(scratch::read_file(d / "real"), Bytes{2});
}

TEST(AtomicFile, RefusedTargetsSayWhyAndLeaveNothing) {
    scratch::Dir d;
    mkdir((d / "sub").c_str(), 0777);
    symlink("loop", (d / "loop").c_str());
    mkfifo((d / "fifo").c_str(), 0666);
    const struct {
        std::string path, reason;
    } cases[] = {
        {d / "sub", "Is a directory"},
        {d / "missing/f", "No such file or directory"},
        {d / "loop", "Too many levels of symbolic links"},  // not replaced by a file
        {d / "fifo", "No such device or address"},          // nobody reads: no wait for ever
    };
    for (const auto& c : cases) {
        std::string why;
        const uint8_t b = 1;
        EXPECT_FALSE(write_file_atomic(c.path, &b, 1, &why)) << c.path;
        EXPECT_EQ(why, c.path + ": " + c.reason);
        EXPECT_EQ(atomic_check(c.path, &why), c.path.find("fifo") != std::string::npos)
            << c.path;  // a FIFO is not opened to check it
    }
    expect_only(d.path, {"sub", "loop", "fifo"});
}

// A device is written in place: /dev/null stays the device, /dev/full says why it failed.
TEST(AtomicFile, DevicesAreWrittenInPlace) {
    const uint8_t b[4] = {1, 2, 3, 4};
    std::string why;
    EXPECT_TRUE(write_file_atomic("/dev/null", b, sizeof b, &why)) << why;
    EXPECT_TRUE(atomic_check("/dev/null", &why)) << why;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    AtomicFile f;
    ASSERT_TRUE(atomic_open(f, "/dev/full", &why)) << why;
    std::fputs("x", f.fp);
    EXPECT_FALSE(atomic_commit(f, &why));
    EXPECT_EQ(why, "/dev/full: No space left on device");
}

TEST(AtomicFile, AbortedOrDroppedWritesLeaveTheOldFile) {
    scratch::Dir d;
    scratch::write_file(d / "f", {1});
    {
        AtomicFile f;
        ASSERT_TRUE(atomic_open(f, d / "f", nullptr));
        std::fputs("torn", f.fp);
        atomic_abort(f);
        ASSERT_TRUE(atomic_open(f, d / "f", nullptr));
        std::fputs("dropped", f.fp);
    }
    EXPECT_EQ(scratch::read_file(d / "f"), Bytes{1});
    expect_only(d.path, {"f"});
}

TEST(AtomicFile, ReadOnlyFolderGivesAMessageAndKeepsTheFile) {
    scratch::Disk disk(1 << 20);
    scratch::write_file(disk / "f", {1});
    if (!disk.make_read_only()) GTEST_SKIP() << "no read-only folder can be had here";
    std::string why;
    const uint8_t b = 2;
    EXPECT_FALSE(write_file_atomic(disk / "f", &b, 1, &why));
    EXPECT_NE(why.find(disk / "f"), std::string::npos) << why;
    EXPECT_EQ(scratch::read_file(disk / "f"), Bytes{1});
}

TEST(AtomicFile, FullDiskGivesAMessageAndKeepsTheFile) {
    scratch::Disk disk(64 << 10);
    const Bytes old(1000, 1), big(200000, 2);
    scratch::write_file(disk / "f", old);
    std::string why;
    bool ok = true;
    scratch::with_full_disk(
        disk, 100000, [&] { ok = write_file_atomic(disk / "f", big.data(), big.size(), &why); });
    EXPECT_FALSE(ok);
    EXPECT_NE(why.find(disk.mounted ? "No space left" : "File too large"), std::string::npos)
        << why;
    EXPECT_EQ(scratch::read_file(disk / "f"), old);
    std::vector<std::string> left = scratch::list(disk.path);
    EXPECT_EQ(left, std::vector<std::string>{"f"});
    std::printf("full disk made by %s\n", disk.mounted ? "a 64 KiB tmpfs" : "RLIMIT_FSIZE");
}

// A child replaces the file over and over with one of two contents; it is killed at random
// moments. Whatever moment it was, the file is whole: all of one content or all of the other.
TEST(AtomicFile, SigkillDuringWritesLeavesOldOrNew) {
    scratch::Dir d;
    const size_t n = 128 * 1024;
    const Bytes a(n, 0xAA), b(n, 0xBB);
    scratch::write_file(d / "f", a);
    std::mt19937 rng(12345);
    for (int round = 0; round < 25; round++) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int k = 0;; k++) {
                const Bytes& c = k & 1 ? a : b;
                write_file_atomic(d / "f", c.data(), c.size(), nullptr);
            }
        }
        usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(rng));
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        const Bytes got = scratch::read_file(d / "f");
        ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
    }
}

}  // namespace
