// Reading files through the one helper: each kind against its size limit, and what is no
// regular file (a FIFO with and without a writer, /dev/zero, a folder) refused at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "readfile.h"
#include "scratch.h"

namespace {

// A read that waits would hang the test: the alarm ends it with a failure instead.
struct Watchdog {
    // SIGALRM is not handled here, so its default action ends the whole test process after ten
    // seconds.
    Watchdog() { alarm(10); }
    // Cancels the pending alarm, which would otherwise go off during a later test.
    ~Watchdog() { alarm(0); }
};

// Truncating on open lets one path be reused for several sizes, and the contents read back as
// zeros. A failed ASSERT returns from this helper only; the calling test carries on.
void sized(const std::string& path, uint64_t n) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(n)), 0);  // sparse: no disk used
    close(fd);
}

TEST(ReadFile, EachKindReadsUpToItsLimitAndRefusesOneByteMore) {
    const struct {
        FileKind kind;
        uint64_t limit;
        const char* what;
    } kinds[] = {
        {FileKind::Game, 16u << 20, "a game"},
        {FileKind::Card, 1u << 20, "a memory card"},
        {FileKind::State, 16u << 20, "a state"},
        {FileKind::Save, 1u << 20, "a save"},
        {FileKind::Config, 1u << 20, "a config file"},
        {FileKind::KeyScript, 64u << 20, "a key script"},
        {FileKind::Listing, 64u << 20, "a listing"},
        {FileKind::Symbols, 16u << 20, "a symbol file"},
        {FileKind::DebugScript, 16u << 20, "a debugger script"},
        {FileKind::Source, 16u << 20, "a source file"},
        {FileKind::Picture, 16u << 20, "a picture"},
    };
    scratch::Dir d;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(file_limits(k.kind).max_bytes, k.limit);
        sized(d / "f", k.limit);
        std::vector<uint8_t> b;
        std::string why;
        ASSERT_TRUE(read_file(d / "f", k.kind, &b, &why)) << why;
        EXPECT_EQ(b.size(), k.limit);
        // One byte over the limit must fail. The buffer still holds the previous successful read,
        // so the emptiness check below shows that a refusal clears it.
        sized(d / "f", k.limit + 1);
        EXPECT_FALSE(read_file(d / "f", k.kind, &b, &why));
        // errno is read straight after the call, before building the expected message could change
        // it.
        EXPECT_EQ(errno, EFBIG);
        // The limit is printed in KiB: 1 << 20 bytes becomes 1024.
        EXPECT_EQ(why, d / "f" + ": larger than " + std::to_string(k.limit >> 10) +
                           " KiB, not read as " + k.what);
        EXPECT_TRUE(b.empty());
    }
}

TEST(ReadFile, WhatIsNoRegularFileIsRefusedAtOnce) {
    Watchdog w;
    scratch::Dir d;
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((d / "fed").c_str(), 0600), 0);
    // A writer that never writes nor closes: a read would wait for ever.
    const int writer_side = open((d / "fed").c_str(), O_RDWR);
    // O_RDWR makes this descriptor both ends of the FIFO, so on Linux the open does not wait for a
    // partner. It stays open until after the loop, so the FIFO has a writer throughout.
    ASSERT_GE(writer_side, 0);
    ASSERT_EQ(mkdir((d / "folder").c_str(), 0700), 0);
    // The link is judged by what it points to, yet the message names the link's own path.
    ASSERT_EQ(symlink("/dev/zero", (d / "zero").c_str()), 0);
    const struct {
        std::string path;
        int err;
        std::string why;
    } cases[] = {
        {d / "fifo", ENODEV, d / "fifo" + ": not a regular file, not read as a config file"},
        {d / "fed", ENODEV, d / "fed" + ": not a regular file, not read as a config file"},
        {"/dev/zero", ENODEV, "/dev/zero: not a regular file, not read as a config file"},
        {d / "zero", ENODEV, d / "zero" + ": not a regular file, not read as a config file"},
        {d / "folder", EISDIR,
         d / "folder" + ": not a regular file (a folder), not read as a config file"},
        {d / "missing", ENOENT, d / "missing" + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        // Starting with text in the string shows that a refused read empties it rather than
        // leaving old contents behind.
        std::string text = "left", why;
        EXPECT_FALSE(read_file(c.path, FileKind::Config, &text, &why)) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(text.empty());
    }
    close(writer_side);
}

TEST(ReadFile, LinesLongerThanTheKindAllowsComeCut) {
    const std::string text =
        "a\r\n" + std::string(1000, 'x') + "\n" + std::string(1001, 'y') + "\n\nlast";
    // A config line may hold 1000 characters. The 1001st y is dropped rather than returned as a
    // line of its own, so the next result is the empty line. The carriage return after "a" is
    // removed too.
    LineReader in(text, FileKind::Config);
    const struct {
        std::string line;
        bool too_long;
    } want[] = {{"a", false},
                {std::string(1000, 'x'), false},
                {std::string(1000, 'y'), true},
                {"", false},
                {"last", false}};
    std::string line;
    for (const auto& w : want) {
        ASSERT_TRUE(in.next(line));
        EXPECT_EQ(line, w.line);
        // The flag describes the line just returned, so it must fall back to false after the cut
        // one.
        EXPECT_EQ(in.too_long, w.too_long);
    }
    // The final line is returned although no newline ends it, and nothing follows it.
    EXPECT_FALSE(in.next(line));
}

}  // namespace
