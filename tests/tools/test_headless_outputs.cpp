// The headless runner's output files when things go wrong: a write that fails keeps the old
// file, a path that cannot be written is refused before the run, a signal finishes what is
// open, and states that are no regular file are refused without waiting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "headless_dir.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

using scratch::Bytes;
using scratch::read_file;
using scratch::write_file;

// Tone on (timer 1, T1LR 0x80), then a loop for ever: every output has something to hold.
Bytes tone_game() {
    Bytes g(2048, 0);
    const uint8_t code[] = {0x23, 0x1B, 0x80,  // mov #$80, t1lr
                            0x23, 0x18, 0x40,  // mov #$40, t1cnt
                            0x01, 0xFE};       // br $0006
    std::copy(std::begin(code), std::end(code), g.begin());
    return g;
}

class HeadlessOutputs : public HeadlessDir {
  protected:
    std::string game;

    void SetUp() override {
        HeadlessDir::SetUp();
        if (HasFatalFailure()) return;
        game = path("tone.vms");
        write_file(game, tone_game());
    }

    // The folder's names other than the ones the test made: temporary files left behind.
    std::vector<std::string> strays(const std::vector<std::string>& known) const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n != "stdout" && n != "stderr" && n != "tone.vms" &&
                std::find(known.begin(), known.end(), n) == known.end())
                left.push_back(n);
        }
        return left;
    }
};

// A file-size limit makes every write fail half way, as a full disk does: the file from the
// earlier run is kept whole, the failure is named, nothing is left beside it.
TEST_F(HeadlessOutputs, FailedWritesKeepThePreviousFile) {
    const char* names[] = {"state", "flash.bin", "tone.wav", "trace.txt", "shot.png"};
    const std::string all = "--ticks 50 --save-state " + path("state") + " --flash-out " +
                            path("flash.bin") + " --wav " + path("tone.wav") + " --trace " +
                            path("trace.txt") + " --screenshot " + path("shot.png") + " " + game;
    ASSERT_EQ(run(all).status, TICK_LIMIT);
    std::vector<Bytes> before;
    for (const char* n : names) before.push_back(read_file(dir / n));
    // sh's blocks are 512 bytes: 16 KiB, less than each file but the picture.
    const Result r = run(all, "ulimit -f 32; ");
    EXPECT_EQ(r.status, 1);
    for (size_t i = 0; i < std::size(names); i++)
        EXPECT_EQ(read_file(dir / names[i]), before[i]) << names[i];
    for (const char* n : {"state", "flash.bin", "tone.wav", "trace.txt"})
        EXPECT_NE(r.err.find(path(n) + ": File too large"), std::string::npos) << n << r.err;
    EXPECT_EQ(strays({names, names + std::size(names)}), std::vector<std::string>{});
}

TEST_F(HeadlessOutputs, FullDeviceIsNamedAndADeviceStaysADevice) {
    for (const char* opt : {"--trace", "--wav", "--flash-out", "--save-state"}) {
        const Result r = run("--ticks 5 " + std::string(opt) + " /dev/full " + game);
        EXPECT_EQ(r.status, 1) << opt;
        EXPECT_NE(r.err.find("/dev/full: No space left on device"), std::string::npos)
            << opt << ": " << r.err;
    }
    const Result r =
        run("--ticks 5 --trace /dev/null --wav /dev/null --save-state /dev/null " + game);
    EXPECT_EQ(r.status, TICK_LIMIT) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Found before a single tick is run, however long the run would be.
TEST_F(HeadlessOutputs, UnwritableOutputsAreRefusedBeforeTheRun) {
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
    for (const char* opt : {"--save-state", "--flash-out", "--screenshot", "--trace", "--wav"}) {
        const Result r =
            run("--ticks 100000000 " + std::string(opt) + " " + path("loop") + " " + game);
        EXPECT_EQ(r.status, 1) << opt;
        EXPECT_EQ(r.out, "") << opt;
        EXPECT_NE(r.err.find(path("loop") + ": Too many levels of symbolic links"),
                  std::string::npos)
            << opt << ": " << r.err;
    }
    // A FIFO nobody reads is refused, not waited on.
    for (const char* opt : {"--trace", "--wav"}) {
        const Result r = run("--ticks 5 " + std::string(opt) + " " + path("fifo") + " " + game);
        EXPECT_EQ(r.status, 1) << opt;
        EXPECT_NE(r.err.find(path("fifo") + ": No such device or address"), std::string::npos)
            << opt << ": " << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(path("loop")));
    EXPECT_EQ(strays({"loop", "fifo"}), std::vector<std::string>{});
}

// A trace that cannot be written is said at its first failed write, while the run goes on (it
// used to be said only after the whole run): the message is there before the run is stopped.
TEST_F(HeadlessOutputs, TraceWriteErrorIsSaidAtTheFirstFailure) {
    const std::string err = path("err");
    const std::string cmd = std::string(VMU_HEADLESS) + " --ticks 100000000 --trace /dev/full " +
                            game + " >/dev/null 2>'" + err + "' & pid=$!; until grep -q trace '" +
                            err + "'; do sleep 0.1; done; kill -TERM $pid; wait $pid";
    const int s = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(s) ? WEXITSTATUS(s) : -1, 128 + SIGTERM);
    const Bytes e = read_file(dir / "err");
    EXPECT_EQ(std::string(e.begin(), e.end()),
              "/dev/full: No space left on device; the trace stops here\n");
    EXPECT_EQ(run("--ticks 5 --trace /dev/full " + game).status, 1);
}

uint32_t u32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

// A long run stopped by SIGINT or SIGTERM: the WAV gets its header, the trace ends on a whole
// line, the status tells the signal, and the files written at the end keep what they held.
TEST_F(HeadlessOutputs, SignalsFinishTheOpenOutputs) {
    for (const int sig : {SIGINT, SIGTERM}) {
        write_file(dir / "state", Bytes{1, 2, 3});
        const std::string wav = path("tone.wav"), trace = path("trace.txt");
        fs::remove(wav);
        fs::remove(trace);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string out = path("stdout");
            freopen(out.c_str(), "w", stdout);
            execl(VMU_HEADLESS, VMU_HEADLESS, "--ticks", "100000000", "--wav", wav.c_str(),
                  "--trace", trace.c_str(), "--save-state", path("state").c_str(), game.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until the trace is well under way (it goes to a temporary file until the end).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (bool going = false; !going && std::chrono::steady_clock::now() < give_up;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename().string().rfind(".trace.txt.tmp", 0) == 0 &&
                    fs::file_size(e.path()) > (1 << 20))
                    going = true;
        }
        kill(pid, sig);
        int s = 0;
        ASSERT_EQ(waitpid(pid, &s, 0), pid);
        ASSERT_TRUE(WIFEXITED(s)) << sig;
        EXPECT_EQ(WEXITSTATUS(s), 128 + sig);

        const Bytes w = read_file(wav);
        ASSERT_GT(w.size(), 44u) << sig;
        EXPECT_EQ(u32(w, 40), w.size() - 44) << sig;
        EXPECT_EQ(u32(w, 4), w.size() - 8) << sig;
        const std::string t = text_of(trace);
        ASSERT_FALSE(t.empty()) << sig;
        EXPECT_EQ(t.back(), '\n') << sig;
        EXPECT_EQ(read_file(dir / "state"), (Bytes{1, 2, 3})) << sig;
        EXPECT_EQ(strays({"state", "tone.wav", "trace.txt"}), std::vector<std::string>{});
    }
}

TEST_F(HeadlessOutputs, StatesThatAreNoRegularFileOrFarTooLong) {
    ASSERT_EQ(run("--ticks 3 --save-state " + path("good") + " " + game).status, TICK_LIMIT);
    Bytes big = read_file(dir / "good");
    const size_t size = big.size();
    big.resize(size + (8 << 20));  // 8 MiB too long
    write_file(dir / "big", big);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
    fs::create_directory(dir / "folder");
    const struct {
        std::string name, message;
    } cases[] = {
        {"big", "overlong state file (" + std::to_string(big.size()) + " bytes, expected " +
                    std::to_string(size) + ")"},
        {"fifo", "not a regular file"},  // with no writer: refused, not waited for
        {"folder", "not a regular file"},
    };
    for (const auto& c : cases) {
        const Result r = run("--ticks 5 --load-state " + path(c.name));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(path(c.name) + ": " + c.message), std::string::npos)
            << c.name << ": " << r.err;
    }
}

// A state at the last tick a state can hold, run without a tick limit: the run stops there and
// the state it saves loads again (it used to run on and write a state past the limit).
TEST_F(HeadlessOutputs, RunStopsAtTheMostTicksAStateHolds) {
    ASSERT_EQ(run("--ticks 3 --save-state " + path("s") + " " + game).status, TICK_LIMIT);
    Bytes s = read_file(dir / "s");
    // The host fields follow the machine's: header, memories, parity, rom select, 23 numbers.
    const size_t ticks_at = 12 + 512 + 256 + 384 + 512 + 0x20000 + 0x10000 + 256 + 1 + 23 * 4;
    const size_t wav_at = ticks_at + 24;
    ASSERT_GT(s.size(), wav_at + 8);
    const uint64_t ticks = 100000000000u - 1, wav = uint64_t{1} << 62;  // stream far enough
    for (int k = 0; k < 8; k++) {
        s[ticks_at + k] = static_cast<uint8_t>(ticks >> 8 * k);
        s[wav_at + k] = static_cast<uint8_t>(wav >> 8 * k);
    }
    write_file(dir / "far", s);
    const Result r =
        run("--load-state " + path("far") + " --save-state " + path("s2"), "timeout 60 ");
    ASSERT_EQ(r.status, TICK_LIMIT) << r.err;
    EXPECT_EQ(r.out.rfind("ticks 1,", 0), 0u) << r.out;
    EXPECT_EQ(run("--ticks 100000000000 --load-state " + path("s2")).status, TICK_LIMIT);
}

}  // namespace
