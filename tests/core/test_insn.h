// Shared fixture of the interpreter tests: a reset machine without BIOS (program memory is
// flash), a program placed at some pc, one exec_insn.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "fakehost.h"

// "sub a2", for failure messages.
inline std::string opname(int op) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %02x", optable[op & 0xFF].mnemonic, op & 0xFF);
    return buf;
}

inline std::string hex(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x", v);
    return buf;
}

class Insn : public ::testing::Test {
  protected:
    static constexpr int AT = 0x0200;  // where a program goes unless a test says otherwise

    void SetUp() override {
        fake_reset_all();
        resetcpu();  // leaves PSW = 0x02: RAM bank 1
        host.clear_calls();
    }

    // Program bytes at `at` (wrapping at 64 KiB); pc there.
    static void place(int at, const std::vector<int>& bytes) {
        int a = at;
        for (int b : bytes) vm.flash[a++ & 0xFFFF] = static_cast<uint8_t>(b);
        vm.pc = at;
    }

    static int run(int at, const std::vector<int>& bytes) {
        place(at, bytes);
        return exec_insn();
    }
    static int run(const std::vector<int>& bytes) { return run(AT, bytes); }

    static int acc() { return sfrget(reg::ACC); }
    static int psw() { return sfrget(reg::PSW); }
    // ACC without touching PSW, so a test sets P as it likes.
    static void set_acc(int v) { sfrset(reg::ACC, v); }
};

// Where the operand m of a data operation sits. These need PSW bits 4-3 = 2 and bit 1 = 1
// (PSW_IND): RAM bank 1, indirection bank 2, so R1 and R3 are ram[0x109] and ram[0x10B].
enum class Where { Imm, RamD9, SfrD9, IndR1, IndR3 };
constexpr Where all_memory_forms[] = {Where::RamD9, Where::SfrD9, Where::IndR1, Where::IndR3};
constexpr Where all_forms[] = {Where::Imm, Where::RamD9, Where::SfrD9, Where::IndR1, Where::IndR3};

constexpr int PSW_IND = 0x12;  // indirection bank 2, RAM bank 1

inline const char* where_name(Where w) {
    switch (w) {
        case Where::Imm: return "#i8";
        case Where::RamD9: return "d9 ram 0x30";
        case Where::SfrD9: return "d9 B";
        case Where::IndR1: return "[R1] -> ram 0x31";
        case Where::IndR3: return "[R3] -> C";
    }
    return "?";
}

// Data address the form reaches (not meaningful for Imm).
inline int where_addr(Where w) {
    switch (w) {
        case Where::RamD9: return 0x030;
        case Where::SfrD9: return reg::B;
        case Where::IndR1: return 0x031;
        case Where::IndR3: return reg::C;
        default: return -1;
    }
}

// Puts m where the form finds it and returns the instruction bytes for row `hi`, with `extra`
// appended (r8 and the like).
inline std::vector<int> operand(Where w, int hi, int m, std::initializer_list<int> extra = {}) {
    std::vector<int> bytes;
    const int row = hi << 4;
    switch (w) {
        case Where::Imm: bytes = {row | 1, m}; break;
        case Where::RamD9:
            vm.ram[0x100 + 0x30] = static_cast<uint8_t>(m);
            bytes = {row | 2, 0x30};
            break;
        case Where::SfrD9:
            sfrset(reg::B, m);
            bytes = {row | 3, reg::B & 0xFF};
            break;
        case Where::IndR1:
            vm.ram[0x109] = 0x31;
            vm.ram[0x131] = static_cast<uint8_t>(m);
            bytes = {row | 5};
            break;
        case Where::IndR3:
            vm.ram[0x10B] = reg::C & 0xFF;
            sfrset(reg::C, m);
            bytes = {row | 7};
            break;
    }
    bytes.insert(bytes.end(), extra);
    return bytes;
}
