// One writer per card and save, with real processes: a program holds a card (or a save) it
// plays, and a second one started on it says at once that the first has it, naming its pid,
// and writes nothing back. Killed with SIGKILL, the first leaves no lock behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "asm.h"
#include "formats.h"
#include "savestore.h"
#include "scratch.h"

using formats::Bytes;

namespace {

constexpr int RECORD = 0x400;  // SAVE_AT in record.s: the count of A presses, saved

std::string text_of(const std::string& path) {
    const Bytes b = scratch::read_file(path);
    return std::string(b.begin(), b.end());
}

// A program started through the shell, its output to a file, stopped by a signal.
struct Proc {
    pid_t pid = -1;
    std::string out;
    Proc(const std::string& cmd, const std::string& out_path, const std::string& cwd)
        : out(out_path) {
        pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(127);
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    int stop(int sig) {
        if (pid <= 0) return -1;
        kill(pid, sig);
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        return st;
    }
    ~Proc() { stop(SIGKILL); }
};

// Waits up to 60 s for what must come; the test's pass never hangs on the time it takes.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 600; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Program {
    const char* name;
    std::function<std::string(const std::string& file)> holds;   // plays on until stopped
    std::function<std::string(const std::string& file)> second;  // ends by itself
};

struct OneWriter : ::testing::Test {
    scratch::Dir d;
    Bytes game, card;
    void SetUp() override {
        const AsmResult r = assemble_file(std::string(VMU_SOURCE_DIR) + "/tests/games/record.s");
        ASSERT_TRUE(r.ok);
        game = r.image;
        card = formats::card_with_game(game);
        // A down and up twice, then MODE: a game that runs to its end raises the record by 2.
        const std::string keys = "20 a down\n25 a up\n35 a down\n40 a up\n60 mode down\n";
        scratch::write_file(d / "keys.txt", Bytes(keys.begin(), keys.end()));
    }
    std::string headless(const std::string& args) {
        return std::string(VMU_HEADLESS) + " --save-dir '" + d / "saves" + "' " + args;
    }
    std::string window(const std::string& file) {
        return "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + std::string(VMU_PROGRAM) +
               " --roms '" + d.path + "' '" + file + "'";
    }
};

TEST_F(OneWriter, ASecondProgramOnACardPlaysWithoutWritingAndNamesTheFirst) {
    const std::string cardfile = d / "card.bin";
    const Program holders[] = {
        {"vmu-headless",
         [&](const std::string& f) { return headless("--realtime --ticks 100000 '" + f + "'"); },
         nullptr},
        {"vmu", [&](const std::string& f) { return window(f); }, nullptr},
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string& f)> cmd;
        bool ends;         // by itself; else it is stopped with SIGTERM once it has spoken
        const char* then;  // what it says after the holder's name
    } seconds[] = {
        {"vmu-headless",
         [&](const std::string& f) {
             return headless("--ticks 200 --input '" + d / "keys.txt" + "' '" + f + "'");
         },
         true, "; this run plays on without writing back"},
        {"vmu", [&](const std::string& f) { return window(f); }, false,
         "; this run plays on without writing back"},
        {"vmu-card",
         [&](const std::string& f) {
             return std::string(VMU_CARD) + " format '" + f + "' --force";
         },
         true, "; the card is left as it was"},
    };
    for (const Program& h : holders) {
        for (const auto& s : seconds) {
            SCOPED_TRACE(std::string(h.name) + " holds the card, " + s.name + " comes second");
            scratch::write_file(cardfile, card);
            unlink((d / "card.bin.bak").c_str());
            Proc first(h.holds(cardfile), d / "first.txt", d.path);
            const std::string pid = std::to_string(first.pid);
            ASSERT_TRUE(wait_until([&] { return text_of(d / ".card.bin.lock") == pid + "\n"; }))
                << text_of(d / "first.txt");
            // timeout only ends a program that would hang; it never decides a pass.
            Proc second((s.ends ? "timeout -s KILL 60 " : "") + s.cmd(cardfile), d / "second.txt",
                        d.path);
            const std::string said =
                cardfile + ": written by another program (pid " + pid + ")" + s.then;
            EXPECT_TRUE(wait_until([&] {
                return text_of(d / "second.txt").find(said) != std::string::npos;
            })) << text_of(d / "second.txt");
            const int st = s.ends ? second.stop(0) : second.stop(SIGTERM);
            // The window ends on SIGTERM by the signal, after writing what it may.
            EXPECT_TRUE(WIFEXITED(st) || (WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM)) << st;
            EXPECT_EQ(scratch::read_file(cardfile), card) << "the second program wrote the card";
            EXPECT_FALSE(scratch::exists(d / "card.bin.bak"));
            // Killed, the first lets go: the next program takes the card and writes it back.
            first.stop(SIGKILL);
            Proc third("timeout -s KILL 60 " + seconds[0].cmd(cardfile), d / "third.txt", d.path);
            EXPECT_TRUE(WIFEXITED(third.stop(0)));
            EXPECT_EQ(text_of(d / "third.txt").find("another program"), std::string::npos)
                << text_of(d / "third.txt");
            EXPECT_EQ(scratch::read_file(cardfile)[RECORD], 2);
        }
    }
}

TEST_F(OneWriter, ASecondProgramOnASaveFileWritesNothing) {
    const std::string g = d / "record.vms";
    scratch::write_file(g, game);
    const std::string save = d / "saves" + "/" + saves::save_name("record.vms");
    // The first run makes the folder and the save: record 2.
    Proc once(headless("--ticks 200 --input '" + d / "keys.txt" + "' '" + g + "'"), d / "once.txt",
              d.path);
    ASSERT_TRUE(WIFEXITED(once.stop(0)));
    ASSERT_EQ(scratch::read_file(save).at(RECORD), 2) << text_of(d / "once.txt");
    Proc first(headless("--realtime --ticks 100000 '" + g + "'"), d / "first.txt", d.path);
    const std::string pid = std::to_string(first.pid);
    const std::string lock = d / "saves" + "/." + saves::save_name("record.vms") + ".lock";
    ASSERT_TRUE(wait_until([&] { return text_of(lock) == pid + "\n"; }))
        << text_of(d / "first.txt");
    Proc second(headless("--ticks 200 --input '" + d / "keys.txt" + "' '" + g + "'"),
                d / "second.txt", d.path);
    EXPECT_TRUE(WIFEXITED(second.stop(0)));
    EXPECT_NE(
        text_of(d / "second.txt").find(save + ": written by another program (pid " + pid + ")"),
        std::string::npos)
        << text_of(d / "second.txt");
    EXPECT_EQ(scratch::read_file(save).at(RECORD), 2);
}

}  // namespace
