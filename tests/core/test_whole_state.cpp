// All of the machine's state is in vm: a restore over a machine that has run on, and a second
// launch in the same process, leave nothing behind of what came before.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "test_image_support.h"
#include "test_run_support.h"

extern char** environ;

using namespace runtest;

namespace {

constexpr int FLASH_ROW = 0x800;  // where the game's writes go
constexpr int GAME_SIZE = 0x1000;

// The busy program with, every 16 rounds, the firmware's flash write of the row at FLASH_ROW from
// RAM bank 1's mailbox (its first byte counting the writes).
void load_writing_program(int t0prr) {
    load_busy_program();
    put(0x201, {0x11, t0prr});
    put(0x211, {0xE1, 0x0F});        // AND #0x0F
    put(0x213, {0x90, 0x02});        // BNZ +2: the write only on every 16th round
    put(0x215, {0x09, 0x20});        // CALL 0x120
    put(0x217, {0x21, 0x02, 0x06});  // JMPF LOOP
    put(0x120, {0xF9, 0x01});        // SET1 PSW,1: RAM bank 1
    put(0x122, {0x62, 0x80});        // INC 0x80: the buffer's first byte
    put(0x124, {0x22, 0x7D, 0x00});  // MOV #0, 0x7D: the mailbox's address
    put(0x127, {0x22, 0x7E, FLASH_ROW >> 8});
    put(0x12A, {0x22, 0x7F, FLASH_ROW & 0xFF});
    put(0x12D, {0xD9, 0x01});        // CLR1 PSW,1
    put(0x12F, {0x21, 0x01, 0x00});  // JMPF 0x100
    put(0x100, {0xB8, 0x0D});        // NOT1 EXT,0: into the firmware
    put(0x102, {0x21, 0x01, 0x00});  // JMPF 0x100: its flash write
    put(0x105, {0xA0});              // RET
}

void start_writing(Profile profile, bool retained) {
    fake_reset_all();
    vm.profile = profile;
    hooks.lcd_retained = retained;
    vm.gamesize = GAME_SIZE;
    load_writing_program(0xF0);
    resetcpu();
    host.clear_calls();
    host.on_checkevents = [] {
        if (host.polls % 20 == 5) keypress(4);
        if (host.polls % 20 == 9) keyrelease(4);
    };
}

void restore(const std::vector<uint8_t>& snap) {
    static Machine staging;
    const SnapshotCheck c = read_snapshot(snap.data(), snap.size(), &staging);
    ASSERT_EQ(c.fault, SnapshotFault::NONE) << c.field;
    restore_snapshot(staging);
}

// Run, snapshot, run on (the record), run further still, restore over that machine, and the
// same run again: the same machine and the same host calls as the first time.
TEST(WholeState, RestoredOverAMachineThatRanOnRunsTheSameAgain) {
    for (const Profile profile : {Profile::Default, Profile::Hardware}) {
        for (const bool retained : {false, true}) {
            SCOPED_TRACE(std::string(profile == Profile::Hardware ? "hardware" : "default") +
                         (retained ? ", retained" : ", every dot"));
            start_writing(profile, retained);
            timeval deadline;
            hooks.clock_now(&deadline);
            run_ticks(37, &deadline);
            const std::vector<uint8_t> snap = snapshot_bytes();
            const uint32_t writes0 = vm.session.flash_writes;
            const uint8_t row0 = vm.flash[FLASH_ROW];
            host.clear_calls();
            run_ticks(90, &deadline);
            const Record first = Record::take();
            // What the game must have used on the way, or the comparison proves little.
            EXPECT_NE(vm.session.flash_writes, writes0);
            EXPECT_NE(vm.flash[FLASH_ROW], row0);
            EXPECT_NE(sfrget(reg::T0CON) & tcon::RUN, 0);
            EXPECT_NE(sfrget(reg::T1CNT) & tcon::RUN, 0);
            EXPECT_FALSE(first.sounds.empty());
            EXPECT_GT(first.redraws, 0);
            if (profile == Profile::Hardware) {
                EXPECT_NE(vm.bt_count, 0);
            }

            run_ticks(25, &deadline);
            const uint64_t insns = vm.session.insns_run;
            restore(snap);
            EXPECT_EQ(vm.session.insns_run, insns);  // the session is not the machine's
            host.clear_calls();
            hooks.clock_now(&deadline);
            run_ticks(90, &deadline);
            const Record again = Record::take();
            if (retained) {
                // The host's dots were unknown after the restore: every dot is drawn once
                // more, so the calls differ but the picture may not.
                EXPECT_TRUE(first.state == again.state) << "machine state differs";
                EXPECT_TRUE(first.sounds == again.sounds) << "sound differs";
                EXPECT_EQ(first.waits, again.waits);
                EXPECT_EQ(first.polls, again.polls);
                uint8_t lcd[LCD_H][LCD_W];
                std::memcpy(lcd, host.lcd, sizeof lcd);
                lcd_draw_all();
                host.clear_calls();
                lcdrefresh();
                EXPECT_EQ(std::memcmp(lcd, host.lcd, sizeof lcd), 0) << "pictures differ";
            } else {
                expect_same(first, again);
            }
        }
    }
}

// A launch as the desktop makes it: the game file loaded and reset in its profile, run until the
// host quits at its 70th poll, then its snapshot.
struct Launch {
    const char* game;
    Profile profile;
};
constexpr Launch LAUNCHES[] = {{"first.vms", Profile::Default}, {"second.vms", Profile::Hardware}};

std::vector<uint8_t> launch(const std::string& dir, const Launch& l) {
    host = FakeHost{};
    host.set_local(2025, 3, 7, 14, 5, 9, 5);
    host.on_checkevents = [] {
        if (host.polls % 20 == 5) keypress(4);
        if (host.polls % 20 == 9) keyrelease(4);
        if (host.polls == 70) vm.salir = 1;
    };
    vm.profile = l.profile;
    EXPECT_EQ(do_vmsgame((dir + "/" + l.game).c_str(), nullptr), 1);
    return snapshot_bytes();
}

// The two game files: the writing program with two timer 0 rates.
void write_games(const std::string& dir) {
    const int t0prr[] = {0xF0, 0xC0};
    for (int i = 0; i < 2; i++) {
        fake_reset_all();
        load_writing_program(t0prr[i]);
        std::ofstream(dir + "/" + LAUNCHES[i].game, std::ios::binary)
            .write(reinterpret_cast<const char*>(vm.flash), GAME_SIZE);
    }
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// In a child of this test program, started afresh: the launch VMU_LAUNCH names, its snapshot
// written to VMU_LAUNCH_OUT.
TEST(WholeState, OneLaunchInAFreshProcess) {
    const char* which = std::getenv("VMU_LAUNCH");
    const char* out = std::getenv("VMU_LAUNCH_OUT");
    const char* dir = std::getenv("VMU_LAUNCH_DIR");
    if (!which || !out || !dir) GTEST_SKIP() << "run by TwoLaunchesInOneProcess";
    fake_reset_all();
    const std::vector<uint8_t> snap = launch(dir, LAUNCHES[std::atoi(which)]);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(snap.data()),
               static_cast<std::streamsize>(snap.size()));
}

TEST(WholeState, TwoLaunchesInOneProcessAsEachInAFreshOne) {
    imagetest::TempDir dir;
    write_games(dir.path);
    std::vector<uint8_t> fresh[2];
    for (int i = 0; i < 2; i++) {
        const std::string out = dir.path + "/fresh" + std::to_string(i);
        const std::string env[] = {"VMU_LAUNCH=" + std::to_string(i), "VMU_LAUNCH_OUT=" + out,
                                   "VMU_LAUNCH_DIR=" + dir.path};
        std::vector<char*> envp;
        for (char** e = environ; *e; e++) envp.push_back(*e);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // This program again, through the emulator of a cross build.
        std::vector<std::string> args;
        std::istringstream emulator(VMU_TEST_EMULATOR);
        for (std::string a; emulator >> a;) args.push_back(a);
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        args.push_back(self);
        args.push_back("--gtest_filter=WholeState.OneLaunchInAFreshProcess");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        fresh[i] = read_file(out);
        ASSERT_EQ(fresh[i].size(), SNAPSHOT_SIZE);
    }
    EXPECT_FALSE(fresh[0] == fresh[1]);
    fake_reset_all();
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(LAUNCHES[i].game);
        EXPECT_TRUE(launch(dir.path, LAUNCHES[i]) == fresh[i]);
    }
}

}  // namespace
