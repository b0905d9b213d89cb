// A small game run end to end through do_vmsgame on the fake host: it saves 128 bytes through
// the firmware, verifies and reads them back, ticks the clock twice and leaves through the
// exit vector.
#include <cstring>
#include <string>

#include "fakehost.h"
#include "test_image_support.h"

using namespace imagetest;

namespace {

// Hand assembly of the few instructions the game needs.
struct Asm {
    std::vector<uint8_t>& mem;
    int pc = 0;
    std::vector<bool> used = std::vector<bool>(mem.size());

    Asm& at(int a) {
        pc = a;
        return *this;
    }
    void b(std::initializer_list<int> bytes) {
        for (int v : bytes) {
            const size_t i = static_cast<size_t>(pc++);
            if (used[i]) ADD_FAILURE() << "code overlaps at " << std::hex << i;
            used[i] = true;
            mem[i] = static_cast<uint8_t>(v);
        }
    }
    void mov(int imm, int d9) { b({0x22 | (d9 >> 8), d9 & 0xFF, imm}); }
    void st(int d9) { b({0x12 | (d9 >> 8), d9 & 0xFF}); }
    void st_r0() { b({0x14}); }
    void add(int imm) { b({0x81, imm}); }
    void inc(int d9) { b({0x62 | (d9 >> 8), d9 & 0xFF}); }
    void dbnz(int d9, int target) {
        const int r8 = target - (pc + 3);
        if (r8 < -128 || r8 > 127) ADD_FAILURE() << "branch out of reach at " << std::hex << pc;
        b({0x52 | (d9 >> 8), d9 & 0xFF, r8 & 0xFF});
    }
    void jmpf(int a) { b({0x21, a >> 8, a & 0xFF}); }
    // clr1 ext,0 then the JMPF the EXT write takes at once.
    void firmware(int vector) {
        b({0xC8 | 0x10 | 0, reg::EXT & 0xFF});
        jmpf(vector);
    }
};

constexpr int SAVE_AT = 0x200;  // inside the game, whose size search gives 1536 bytes
constexpr int WRITE_ACC = 0x40, VERIFY_ACC = 0x41;  // where the game keeps the results (bank 1)
constexpr int R0 = 0x00, COUNT = 0x01, TICKS = 0x02;

uint8_t saved_byte(int i) {
    return static_cast<uint8_t>(0x11 + 7 * i);
}

std::vector<uint8_t> build_game() {
    std::vector<uint8_t> g(1152, 0x00);
    Asm a{g};
    // PSW selects RAM bank 1 after reset, so direct addresses below 0x100 reach the mailbox.
    a.at(0x000);
    a.mov(0x80, R0);
    a.mov(128, COUNT);
    a.mov(0x11, reg::ACC);
    const int fill = a.pc;
    a.st_r0();
    a.add(7);
    a.inc(R0);
    a.dbnz(COUNT, fill);
    a.mov(SAVE_AT >> 16, 0x7D);
    a.mov((SAVE_AT >> 8) & 0xFF, 0x7E);
    a.mov(SAVE_AT & 0xFF, 0x7F);
    a.firmware(0x100);

    a.at(0x105).jmpf(0x150);  // after the write
    a.at(0x115).jmpf(0x190);  // after the verify
    a.at(0x125).jmpf(0x1B0);  // after the read
    a.at(0x139);              // after a tick: once more, then leave
    a.dbnz(TICKS, 0x141);
    a.firmware(0x1F0);
    a.firmware(0x130);  // 0x141: the tick

    a.at(0x150);
    a.st(WRITE_ACC);
    a.firmware(0x110);

    a.at(0x190);  // keep the verify result, clear the buffer, read the saved bytes back
    a.st(VERIFY_ACC);
    a.mov(0x80, R0);
    a.mov(128, COUNT);
    a.mov(0x00, reg::ACC);
    const int clear = a.pc;
    a.st_r0();
    a.inc(R0);
    a.dbnz(COUNT, clear);
    a.firmware(0x120);

    a.at(0x1B0);
    a.mov(2, TICKS);
    a.jmpf(0x141);
    return g;
}

long passes = 0;

TEST(Game, SavesVerifiesReadsTicksAndExits) {
    fake_reset_all();
    host.set_local(2025, 3, 7, 14, 5, 9, 5);
    TempDir dir;
    const std::vector<uint8_t> game = build_game();
    const std::string f = dir.write("SAVER.VMS", game);

    passes = 0;
    hooks.trace = [] {
        if (++passes >= 100000) vm.salir = 1;  // a runaway game fails instead of hanging
    };
    Capture cap(dir);
    const int r = do_vmsgame(f.c_str(), nullptr);
    cap.stop();
    hooks.trace = nullptr;

    EXPECT_EQ(r, 1);
    EXPECT_LT(passes, 100000) << "the game never reached the exit vector";
    EXPECT_EQ(cap.out, "reseteada cpu\n");
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(vm.gamesize, 1536);

    for (int i = 0; i < 128; i++) ASSERT_EQ(vm.flash[SAVE_AT + i], saved_byte(i)) << "flash " << i;
    EXPECT_EQ(vm.ram[256 + WRITE_ACC], 0x00);   // write accepted
    EXPECT_EQ(vm.ram[256 + VERIFY_ACC], 0x00);  // all 128 bytes matched
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(vm.ram[256 + 0x80 + i], saved_byte(i)) << "buffer " << i;
    // Two half-second ticks: one second on, phase back at 0.
    EXPECT_EQ(vm.ram[0x1D], 10);
    EXPECT_EQ(vm.ram[0x1C], 5);
    EXPECT_EQ(vm.ram[0x1E], 0);

    // The game file itself is untouched.
    FILE* in = std::fopen(f.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> on_disk(game.size() + 1);
    const size_t n = std::fread(on_disk.data(), 1, on_disk.size(), in);
    std::fclose(in);
    on_disk.resize(n);
    EXPECT_EQ(on_disk, game);
}

}  // namespace
