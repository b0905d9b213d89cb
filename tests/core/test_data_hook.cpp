// The data hook: every access an instruction makes through the accessors, in order, before it
// happens; peekmem reads without side effects. A debugger's watchpoints stand on both.
#include <vector>

#include "test_insn.h"

namespace {

struct Access {
    int addr, value;  // value -1: a read
    bool operator==(const Access& o) const { return addr == o.addr && value == o.value; }
};

std::vector<Access> seen;
int vtrbf_cell_at_call = -1;

void record(int addr, int value) {
    seen.push_back({addr, value});
    if (addr == reg::VTRBF) vtrbf_cell_at_call = sfrget(reg::VRMAD1);
}

class DataHook : public Insn {
  protected:
    void SetUp() override {
        Insn::SetUp();
        seen.clear();
        hooks.data = record;
    }
    void TearDown() override { hooks.data = nullptr; }
};

TEST_F(DataHook, EachAccessOfAnInstructionInOrder) {
    struct Case {
        const char* what;
        std::vector<int> code;
        std::vector<Access> want;
    };
    sfrset(reg::PSW, 0x02);  // RAM bank 1, Ri in bank 0 (R2 is data address 2)
    vm.ram[256 + 2] = 0x02;  // R2 -> $102 (B)
    const Case cases[] = {
        {"st $30", {0x12, 0x30}, {{reg::ACC, -1}, {0x30, 0}}},
        // PSW, then R2 through the data space, then the target.
        {"mov #$a5, @r2", {0x26, 0xA5}, {{reg::PSW, -1}, {0x02, -1}, {reg::B, 0xA5}}},
        {"inc $31", {0x62, 0x31}, {{0x31, -1}, {0x31, 1}}},
        {"nop", {0x00}, {}},
    };
    for (const Case& c : cases) {
        seen.clear();
        run(c.code);
        EXPECT_EQ(seen, c.want) << c.what;
    }
}

TEST_F(DataHook, SeesTheWorkRamPortBeforeItSteps) {
    sfrset(reg::VSEL, 0x10);  // auto-increment
    sfrset(reg::VRMAD1, 0x10);
    vm.wram[0x10] = 0x5A;
    EXPECT_EQ(peekmem(reg::VTRBF), 0x5A);
    EXPECT_EQ(sfrget(reg::VRMAD1), 0x10);  // a peek does not step
    EXPECT_TRUE(seen.empty());             // nor is it an access
    run({0x03, 0x66});                     // ld vtrbf
    EXPECT_EQ(acc(), 0x5A);
    EXPECT_EQ(vtrbf_cell_at_call, 0x10);
    EXPECT_EQ(sfrget(reg::VRMAD1), 0x11);
}

TEST_F(DataHook, PeekShowsTheLiveCountersAndBanks) {
    vm.t0l = 0x42;
    sfrset(reg::T0L, 0x00);
    EXPECT_EQ(peekmem(reg::T0L), 0x42);
    vm.ram[0x40] = 1;
    vm.ram[256 + 0x40] = 2;
    sfrset(reg::PSW, 0x00);
    EXPECT_EQ(peekmem(0x40), 1);
    sfrset(reg::PSW, 0x02);
    EXPECT_EQ(peekmem(0x40), 2);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
