// The order and count of data-space accesses, seen through the machine itself: the work-RAM
// port steps its address on every read and write, an EXT write that flips bit 0 takes the JMPF
// under pc, and T1LR/T1HR read differently for read-modify-write instructions.
#include <string>

#include "test_insn.h"

namespace {

class InsnAccess : public Insn {
  protected:
    void SetUp() override {
        Insn::SetUp();
        sfrset(reg::PSW, 0x00);
        sfrset(reg::VSEL, 0x10);  // auto-increment
        sfrset(reg::VRMAD1, 0x00);
        sfrset(reg::VRMAD2, 0x00);
        for (int i = 0; i < 16; i++) vm.wram[i] = static_cast<uint8_t>(WRAM0 + i);
        vm.ram[2] = reg::VTRBF & 0xFF;  // R2 -> 0x166
    }
    static constexpr int WRAM0 = 0xA1;  // wram[i] = WRAM0 + i before each case
};

// accesses: one letter per port access in order, 'r' or 'w'; writes: the values written, in
// order. Direct forms name 0x166 with opcode bit 0 (d9 byte 0x66), indirect ones through [R2].
struct PortCase {
    std::vector<int> bytes;
    const char* accesses;
    std::vector<int> writes;
};

constexpr int A = 0x3C;  // ACC before each case
constexpr int V = 0xA1;  // the first byte the port gives

const PortCase port_cases[] = {
    {{0x03, 0x66}, "r", {}},                  // LD
    {{0x06}, "r", {}},                        // LD [R2]
    {{0x13, 0x66}, "w", {A}},                 // ST
    {{0x16}, "w", {A}},                       // ST [R2]
    {{0x23, 0x66, 0x5A}, "w", {0x5A}},        // MOV #i8,d9
    {{0x26, 0x5A}, "w", {0x5A}},              // MOV #i8,[R2]
    {{0x33, 0x66, 0x00}, "r", {}},            // BE d9,r8
    {{0x36, 0x00, 0x00}, "r", {}},            // BE [R2],#i8,r8
    {{0x43, 0x66, 0x00}, "r", {}},            // BNE d9,r8
    {{0x46, 0x00, 0x00}, "r", {}},            // BNE [R2],#i8,r8
    {{0x53, 0x66, 0x00}, "rw", {V - 1}},      // DBNZ d9,r8
    {{0x56, 0x00}, "rw", {V - 1}},            // DBNZ [R2],r8
    {{0x63, 0x66}, "rw", {V + 1}},            // INC
    {{0x66}, "rw", {V + 1}},                  // INC [R2]
    {{0x73, 0x66}, "rw", {V - 1}},            // DEC
    {{0x76}, "rw", {V - 1}},                  // DEC [R2]
    {{0x83, 0x66}, "r", {}},                  // ADD
    {{0x96}, "r", {}},                        // ADDC [R2]
    {{0xA3, 0x66}, "r", {}},                  // SUB
    {{0xB6}, "r", {}},                        // SUBC [R2]
    {{0xC3, 0x66}, "rw", {A}},                // XCH
    {{0xC6}, "rw", {A}},                      // XCH [R2]
    {{0xD3, 0x66}, "r", {}},                  // OR
    {{0xE6}, "r", {}},                        // AND [R2]
    {{0xF3, 0x66}, "r", {}},                  // XOR
    {{0x61, 0x66}, "r", {}},                  // PUSH
    {{0x71, 0x66}, "w", {0x77}},              // POP (0x77 is on the stack)
    {{0x58, 0x66, 0x00}, "rw", {V & ~0x01}},  // BPC d9,0,r8: bit 0 of 0xA1 set
    {{0x59, 0x66, 0x00}, "r", {}},            // BPC d9,1,r8: bit 1 clear, no write
    {{0x7D, 0x66, 0x00}, "r", {}},            // BP d9,5,r8
    {{0x9D, 0x66, 0x00}, "r", {}},            // BN d9,5,r8
    {{0xBF, 0x66}, "rw", {V ^ 0x80}},         // NOT1 d9,7
    {{0xD8, 0x66}, "rw", {V & ~0x01}},        // CLR1 d9,0
    {{0xF9, 0x66}, "rw", {V | 0x02}},         // SET1 d9,1
};

TEST_F(InsnAccess, EveryReadAndWriteStepsTheWorkRamPort) {
    for (const PortCase& c : port_cases) {
        SetUp();
        set_acc(A);
        push(0x77);
        const int op = c.bytes[0];
        run(c.bytes);
        const std::string acc_str = c.accesses;
        const int n = static_cast<int>(acc_str.size());
        ASSERT_EQ(sfrget(reg::VRMAD1), n)
            << opname(op) << ": port accessed " << sfrget(reg::VRMAD1) << " times, want " << n;
        size_t w = 0;
        for (int k = 0; k < 16; k++) {
            const int want = k < n && acc_str[k] == 'w' ? c.writes[w++] : WRAM0 + k;
            ASSERT_EQ(vm.wram[k], want) << opname(op) << ": wram[" << k << "] after " << c.accesses;
        }
    }
}

// The byte read shows where it went.
TEST_F(InsnAccess, PortReadsReachTheirDestination) {
    set_acc(0x00);
    run({0x03, 0x66});  // LD
    EXPECT_EQ(acc(), V);
    set_acc(A);
    run({0xC6});  // XCH [R2]: reads wram[1], writes ACC to wram[2]
    EXPECT_EQ(acc(), V + 1);
    EXPECT_EQ(vm.wram[2], A);
    run({0x61, 0x66});  // PUSH: wram[3]
    EXPECT_EQ(vm.ram[sfrget(reg::SP)], V + 3);
    EXPECT_EQ(sfrget(reg::VRMAD1), 4);
}

// A write to EXT that flips bit 0 moves pc to the target of the JMPF under pc; the count is
// that of the writing instruction alone.
TEST_F(InsnAccess, ExtWriteTakesTheFollowingJmpf) {
    struct {
        std::vector<int> insn;
        int cycles;
    } cases[] = {
        {{0x13, 0x0D}, 1},        // ST EXT
        {{0x23, 0x0D, 0x00}, 2},  // MOV #0,EXT
        {{0x26, 0x00}, 1},        // MOV #0,[R2] with R2 -> EXT
        {{0xC3, 0x0D}, 1},        // XCH EXT
        {{0x73, 0x0D}, 1},        // DEC EXT
    };
    for (const auto& c : cases) {
        SetUp();
        vm.ram[2] = reg::EXT & 0xFF;
        set_acc(0x00);
        ASSERT_EQ(sfrget(reg::EXT), 0x01);
        std::vector<int> bytes = c.insn;
        bytes.insert(bytes.end(), {0x21, 0x31, 0x23});
        testing::internal::CaptureStdout();
        const int cycles = run(bytes);
        const std::string out = testing::internal::GetCapturedStdout();
        const int op = c.insn[0];
        ASSERT_EQ(vm.pc, 0x3123) << opname(op);
        ASSERT_EQ(cycles, c.cycles) << opname(op);
        ASSERT_EQ(sfrget(reg::EXT) & 1, 0) << opname(op);
        ASSERT_EQ(out, "") << opname(op);
    }
    // Bit 0 unchanged: a plain store, the JMPF stays an instruction of its own.
    SetUp();
    set_acc(0x03);
    run({0x13, 0x0D, 0x21, 0x31, 0x23});
    EXPECT_EQ(vm.pc, AT + 2);
    EXPECT_EQ(sfrget(reg::EXT), 0x03);
}

// DBNZ and BPC write before fetching r8, so the EXT handler looks at the r8 byte. Here that byte
// is a JMPF opcode: the jump is taken, and the branch then reads its r8 at the jump target.
TEST_F(InsnAccess, DbnzAndBpcWriteWithPcOnTheR8Byte) {
    struct {
        std::vector<int> insn;
        int ext_before, ext_after;
    } cases[] = {
        {{0x53, 0x0D}, 0x00, 0xFF},  // DBNZ EXT: 0x00 -> 0xFF, taken
        {{0x56}, 0x00, 0xFF},        // DBNZ [R2] with R2 -> EXT
        {{0x58, 0x0D}, 0x01, 0x00},  // BPC EXT,0: set -> cleared, taken
    };
    for (const auto& c : cases) {
        SetUp();
        vm.ram[2] = reg::EXT & 0xFF;
        sfrset(reg::EXT, c.ext_before);
        std::vector<int> bytes = c.insn;
        bytes.insert(bytes.end(), {0x21, 0x30, 0x00});
        place(AT, bytes);
        vm.flash[0x3000] = 0x04;  // the r8 the branch reads once pc has moved
        const int op = c.insn[0];
        EXPECT_EQ(exec_insn(), 2) << opname(op);
        EXPECT_EQ(vm.pc, 0x3005) << opname(op);
        EXPECT_EQ(sfrget(reg::EXT), c.ext_after) << opname(op);

        // Without a JMPF there the handler reports pc = the address of the r8 byte.
        SetUp();
        vm.ram[2] = reg::EXT & 0xFF;
        sfrset(reg::EXT, c.ext_before);
        bytes = c.insn;
        bytes.push_back(0x02);
        testing::internal::CaptureStdout();
        run(bytes);
        const std::string out = testing::internal::GetCapturedStdout();
        char want[64];
        std::snprintf(want, sizeof want, "EXT 0 changed without following JMPF.  pc = %04x\n",
                      AT + static_cast<int>(c.insn.size()));
        EXPECT_EQ(out, want) << opname(op);
        EXPECT_EQ(vm.pc, AT + static_cast<int>(bytes.size()) + 2) << opname(op);
    }
}

// XCH writes the operand, then ACC: with PSW as the operand, the ACC write's parity lands on
// top of the exchanged value.
TEST_F(InsnAccess, XchWritesTheOperandBeforeAcc) {
    sfrset(reg::PSW, 0x80);
    set_acc(0x30);
    run({0xC3, 0x01});  // XCH PSW
    EXPECT_EQ(acc(), 0x80);
    EXPECT_EQ(psw(), 0x30 | vm.parity[0x80]);
}

// The read-modify-write instructions see T1LR and T1HR as 0xFF; every other read sees the live
// counters.
TEST_F(InsnAccess, ReadModifyWriteReadsTimer1ReloadsAs0xFF) {
    struct {
        std::vector<int> bytes;
        int addr, want;
    } cases[] = {
        {{0xFA, 0x1B}, reg::T1LR, 0xFF},                // SET1 T1LR,2
        {{0xDF, 0x1B}, reg::T1LR, 0x7F},                // CLR1 T1LR,7
        {{0xB8, 0x1D}, reg::T1HR, 0xFE},                // NOT1 T1HR,0
        {{0x63, 0x1B}, reg::T1LR, 0x00},                // INC T1LR
        {{0x73, 0x1D}, reg::T1HR, 0xFE},                // DEC T1HR
        {{0x66}, reg::T1LR, 0x00},                      // INC [R2] with R2 -> T1LR
        {{0x53, 0x1D, 0x10}, reg::T1HR, 0xFE},          // DBNZ T1HR: taken
        {{0x59, 0x1B, 0x10}, reg::T1LR, 0x12 & ~0x02},  // BPC T1LR,1 reads the counter
        {{0x13, 0x1B}, reg::T1LR, 0x3C},                // ST: no read at all
        {{0xC3, 0x1B}, reg::ACC, 0x12},                 // XCH reads the counter
        {{0x03, 0x1D}, reg::ACC, 0x34},                 // LD
        {{0x83, 0x1B}, reg::ACC, 0x3C + 0x12},          // ADD
    };
    for (const auto& c : cases) {
        SetUp();
        vm.ram[2] = reg::T1LR & 0xFF;
        sfrset(reg::T1LR, 0x56);
        sfrset(reg::T1HR, 0x78);
        vm.t1l = 0x12;
        vm.t1h = 0x34;
        set_acc(0x3C);
        run(c.bytes);
        EXPECT_EQ(sfrget(c.addr), c.want) << opname(c.bytes[0]);
    }
    // DBNZ of T1HR branched (0xFF - 1 is not 0).
    SetUp();
    run({0x53, 0x1D, 0x10});
    EXPECT_EQ(vm.pc, AT + 3 + 0x10);

    // BP tests what readmem gives: the counter.
    for (int b = 0; b < 8; b++) {
        SetUp();
        vm.t1l = 0x12;
        sfrset(reg::T1LR, 0xFF);
        run({0x78 | b, 0x1B, 0x10});
        EXPECT_EQ(vm.pc, AT + 3 + ((0x12 >> b) & 1 ? 0x10 : 0)) << "bp t1lr," << b;
    }
}

}  // namespace
