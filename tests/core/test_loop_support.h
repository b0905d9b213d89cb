// Shared set-up of the loop, timer and interrupt tests: a machine after reset on the fake host,
// and a way to run an exact number of passes.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "fakehost.h"

namespace looptest {

inline int passes_left = 0;
inline long passes_done = 0;
inline std::function<void()> before_insn;  // runs before each instruction

inline void pass_hook() {
    ++passes_done;
    if (before_insn) before_insn();
    // salir is only tested before the next instruction, so this pass still completes.
    if (passes_left > 0 && --passes_left == 0) vm.salir = 1;
}

// Runs exactly n passes, going on with the bookkeeping in vm (as a resumed snapshot would).
inline void run_passes(int n) {
    passes_left = n;
    vm.salir = 0;
    hooks.trace = pass_hook;
    run_loop();
}

// Program bytes at a flash address.
inline void put(int addr, std::initializer_list<int> bytes) {
    for (int b : bytes) vm.flash[addr++] = static_cast<uint8_t>(b);
}

// One instruction of the given cycle count at addr that ends at the next address, whether
// executed for real or stepped over by length.
inline int put_insn(int addr, int cycles) {
    switch (cycles) {
        case 1: put(addr, {0x00}); return 1;                                      // NOP
        case 2: put(addr, {0x21, (addr + 3) >> 8, (addr + 3) & 0xFF}); return 3;  // JMPF next
        case 4: put(addr, {0x11, 0x01, 0x00}); return 3;                          // BRF +1 = next
        case 7: put(addr, {0x30}); return 1;                                      // MUL
    }
    ADD_FAILURE() << "no instruction of " << cycles << " cycles";
    return 1;
}

struct LoopTest : ::testing::Test {
    void SetUp() override {
        fake_reset_all();
        hooks.fwcall = handle_fwcall;
        before_insn = nullptr;
        passes_done = 0;
        passes_left = 0;
        resetcpu();
        host.clear_calls();
    }
    void TearDown() override {
        hooks.fwcall = handle_fwcall;
        hooks.trace = nullptr;
        before_insn = nullptr;
    }
};

}  // namespace looptest
