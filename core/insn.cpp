// The instruction interpreter. Every data-space access goes through the accessors, one call per
// access and in the hardware's order: the work-RAM port steps on each, an EXT write looks at the
// byte under pc, so an extra or reordered access is a visible fault.
#include "cpu.h"

namespace {

using namespace reg;

// ---- Program-memory operands --------------------------------------------------------------

inline int fetch() {
    const int b = vm.rom[vm.pc];
    vm.pc = (vm.pc + 1) & 0xFFFF;
    return b;
}

inline int fetch16hl() {  // a16: high byte first
    const int h = fetch();
    return (h << 8) | fetch();
}

inline int fetch16lh() {  // r16: low byte first
    const int l = fetch();
    return l | (fetch() << 8);
}

inline int sext8(int b) {
    return (b ^ 0x80) - 0x80;
}

// The r8 byte comes last. A taken branch reads it and counts from just past it; a branch not
// taken steps over it unread.
inline void branch_if(bool taken) {
    if (taken) {
        const int r8 = sext8(fetch());
        vm.pc = (vm.pc + r8) & 0xFFFF;
    } else {
        vm.pc = (vm.pc + 1) & 0xFFFF;
    }
}

inline void push_pc() {
    push(vm.pc & 0xFF);
    push(vm.pc >> 8);
}

// ---- Operand addresses --------------------------------------------------------------------

// Direct group: bit 8 from opcode bit 0.
inline int direct_addr(int op) {
    return ((op & 1) << 8) | fetch();
}

// Indirect group: PSW, then Ri in the bank PSW bits 4-3 name; [R2] and [R3] reach 0x100-0x1FF.
inline int indirect_addr(int op) {
    const int p = readmem(PSW);
    return readmem((op & 3) | ((p >> 1) & 0x0C)) | ((op & 2) << 7);
}

// 4 KiB page of the following instruction; bit 11 from opcode bit 4, bits 10-8 from bits 2-0.
inline int page_addr(int op, int lo) {
    return (vm.pc & 0xF000) | ((op & 0x10) << 7) | ((op & 7) << 8) | lo;
}

// ---- Operation bodies (operands already in hand, in the order their form reads them) -------

template <bool Subtract, bool WithCarry>
void arith(int a, int m) {
    const int y = WithCarry ? readmem(PSW) >> 7 : 0;
    int r, flags;
    if (Subtract) {
        r = a - m - y;
        writemem(ACC, r & 0xFF);
        flags = (r < 0 ? psw::CY : 0) | ((a & 0x0F) - (m & 0x0F) - y < 0 ? psw::AC : 0);
        // The handheld sets OV on signed overflow; the default profile clears it always.
        if (hardware_profile() && ((a ^ m) & (a ^ r) & 0x80)) flags |= psw::OV;
    } else {
        r = a + m + y;
        writemem(ACC, r & 0xFF);
        flags = (r > 0xFF ? psw::CY : 0) | ((a & 0x0F) + (m & 0x0F) + y > 0x0F ? psw::AC : 0) |
                ((~(a ^ m) & (a ^ r) & 0x80) ? psw::OV : 0);
    }
    const int p = readmem(PSW);
    writemem(PSW, (p & 0x3B) | flags);
}

// Memory forms read the operand before ACC; immediate forms read ACC before fetching.
template <bool Subtract, bool WithCarry>
void arith_mem(int x) {
    const int m = readmem(x);
    arith<Subtract, WithCarry>(readmem(ACC), m);
}

template <bool Subtract, bool WithCarry>
void arith_imm() {
    const int a = readmem(ACC);
    arith<Subtract, WithCarry>(a, fetch());
}

enum Logic { AND, OR, XOR };

template <Logic L>
void logic(int a, int m) {
    writemem(ACC, L == AND ? a & m : L == OR ? a | m : a ^ m);
}

// ACC first in both forms.
template <Logic L>
void logic_mem(int x) {
    const int a = readmem(ACC);
    logic<L>(a, readmem(x));
}

template <Logic L>
void logic_imm() {
    const int a = readmem(ACC);
    logic<L>(a, fetch());
}

void xch(int x) {
    const int m = readmem(x);
    const int a = readmem(ACC);
    writemem(x, a);
    writemem(ACC, m);
}

// Compare-and-branch: CY is left < right, unsigned, taken or not.
void compare(int left, int right, bool on_equal) {
    const int p = readmem(PSW);
    writemem(PSW, (p & 0x7F) | (left < right ? psw::CY : 0));
    branch_if((left == right) == on_equal);
}

// BE/BNE d9,r8 compare ACC with the operand; BE/BNE [Ri],#i8,r8 compare the operand with i8.
void compare_mem(int x, bool direct, bool on_equal) {
    const int m = readmem(x);
    if (direct) {
        compare(readmem(ACC), m, on_equal);
    } else {
        compare(m, fetch(), on_equal);
    }
}

void compare_imm(bool on_equal) {
    const int a = readmem(ACC);
    compare(a, fetch(), on_equal);
}

// DBNZ writes before its r8 byte is fetched: an EXT write sees pc on that byte.
void dbnz(int x) {
    const int n = (readlatch(x) - 1) & 0xFF;
    writemem(x, n);
    branch_if(n != 0);
}

// Only a set bit is written back, and before the r8 fetch, like DBNZ.
void bpc(int x, int bit) {
    const int v = readmem(x);
    if (v & bit) writemem(x, v & ~bit);
    branch_if(v & bit);
}

void mul() {
    const int b = readmem(B);
    const int a = readmem(ACC);
    const int k = readmem(C);
    const int32_t product = b * ((a << 8) | k);
    const int p = readmem(PSW);
    writemem(PSW, (p & 0x7B) | (product > 0xFFFF ? psw::OV : 0));
    writemem(C, product & 0xFF);
    writemem(ACC, (product >> 8) & 0xFF);
    writemem(B, (product >> 16) & 0xFF);
}

// A zero divisor gives quotient 0xFF:C and remainder 0, without reading ACC.
void div() {
    const int d = readmem(B);
    int q, s;
    if (d != 0) {
        const int a = readmem(ACC);
        const int n = (a << 8) | readmem(C);
        q = n / d;
        s = n % d;
    } else {
        q = 0xFF00 | readmem(C);
        s = 0;
    }
    const int p = readmem(PSW);
    writemem(PSW, (p & 0x7B) | (s == 0 ? psw::OV : 0));
    writemem(C, q & 0xFF);
    writemem(ACC, (q >> 8) & 0xFF);
    writemem(B, s);
}

void ror() {
    const int a = readmem(ACC);
    writemem(ACC, (a >> 1) | ((a & 1) << 7));
}

void rol() {
    const int a = readmem(ACC);
    writemem(ACC, ((a << 1) | (a >> 7)) & 0xFF);
}

void rorc() {
    const int a = readmem(ACC);
    const int p = readmem(PSW);
    writemem(PSW, (p & 0x7F) | ((a & 1) << 7));
    writemem(ACC, (a >> 1) | (p & 0x80));
}

void rolc() {
    const int a = readmem(ACC);
    const int p = readmem(PSW);
    writemem(PSW, (p & 0x7F) | (a & 0x80));
    writemem(ACC, ((a << 1) | (p >> 7)) & 0xFF);
}

void ldc() {
    const int a = readmem(ACC);
    const int l = readmem(TRL);
    const int h = readmem(TRH);
    writemem(ACC, vm.rom[(a + l + (h << 8)) & 0xFFFF]);
}

// Only FPR bit 0 survives the reduction to the 128 KiB flash.
inline int flash_addr(int l, int h, int f) {
    return (l + (h << 8) + (f << 16)) & 0x1FFFF;
}

void ldf() {
    const int l = readmem(TRL);
    const int h = readmem(TRH);
    const int f = readmem(FPR);
    writemem(ACC, vm.flash[flash_addr(l, h, f)]);
}

// FPR bit 1 set makes STF do nothing further.
void stf() {
    if (readmem(FPR) & 0x02) return;
    const int l = readmem(TRL);
    const int h = readmem(TRH);
    const int f = readmem(FPR);
    vm.flash[flash_addr(l, h, f)] = static_cast<uint8_t>(readmem(ACC));
}

void push_d9(int op) {
    const int x = direct_addr(op);
    push(readmem(x));
}

void pop_d9(int op) {
    const int x = direct_addr(op);
    writemem(x, pop());
}

void ret() {
    const int h = pop();
    vm.pc = (h << 8) | pop();
}

// A stray RETI leaves imask negative and interrupts off until reset.
void reti() {
    ret();
    if (vm.imask > IMASK_FLOOR) vm.imask--;
}

void jmpf() {
    vm.pc = fetch16hl();
}

void callf() {
    const int a16 = fetch16hl();
    push_pc();
    vm.pc = a16;
}

// BRF and CALLR count from the opcode + 2, like BR.
void brf(int at) {
    vm.pc = (at + 2 + fetch16lh()) & 0xFFFF;
}

void callr(int at) {
    const int r16 = fetch16lh();
    push_pc();
    vm.pc = (at + 2 + r16) & 0xFFFF;
}

void call(int target) {
    push_pc();
    vm.pc = target;
}

// ---- The grid -----------------------------------------------------------------------------

// Cycle counts come from the opcode table; with constant opcodes they fold to numbers.
template <int OP>
constexpr int cycles = optable[OP].cycles;
constexpr int data_cycles(int hi, bool direct) {
    return optable[(hi << 4) | (direct ? 0x2 : 0x4)].cycles;
}

// Low nibble 0 and 1: one operation per opcode.
int single(int op, int at) {
    switch (op) {
        case 0x00: return cycles<0x00>;                                // NOP
        case 0x01: branch_if(true); return cycles<0x01>;               // BR r8
        case 0x10: callr(at); return cycles<0x10>;                     // CALLR r16
        case 0x11: brf(at); return cycles<0x11>;                       // BRF r16
        case 0x20: callf(); return cycles<0x20>;                       // CALLF a16
        case 0x21: jmpf(); return cycles<0x21>;                        // JMPF a16
        case 0x30: mul(); return cycles<0x30>;                         // MUL
        case 0x31: compare_imm(true); return cycles<0x31>;             // BE #i8,r8
        case 0x40: div(); return cycles<0x40>;                         // DIV
        case 0x41: compare_imm(false); return cycles<0x41>;            // BNE #i8,r8
        case 0x50: ldf(); return cycles<0x50>;                         // LDF
        case 0x51: stf(); return cycles<0x51>;                         // STF
        case 0x60: push_d9(op); return cycles<0x60>;                   // PUSH d9 (0x000-0x0FF)
        case 0x61: push_d9(op); return cycles<0x61>;                   // PUSH d9 (0x100-0x1FF)
        case 0x70: pop_d9(op); return cycles<0x70>;                    // POP d9 (0x000-0x0FF)
        case 0x71: pop_d9(op); return cycles<0x71>;                    // POP d9 (0x100-0x1FF)
        case 0x80: branch_if(readmem(ACC) == 0); return cycles<0x80>;  // BZ r8
        case 0x81: arith_imm<false, false>(); return cycles<0x81>;     // ADD #i8
        case 0x90: branch_if(readmem(ACC) != 0); return cycles<0x90>;  // BNZ r8
        case 0x91: arith_imm<false, true>(); return cycles<0x91>;      // ADDC #i8
        case 0xA0: ret(); return cycles<0xA0>;                         // RET
        case 0xA1: arith_imm<true, false>(); return cycles<0xA1>;      // SUB #i8
        case 0xB0: reti(); return cycles<0xB0>;                        // RETI
        case 0xB1: arith_imm<true, true>(); return cycles<0xB1>;       // SUBC #i8
        case 0xC0: ror(); return cycles<0xC0>;                         // ROR
        case 0xC1: ldc(); return cycles<0xC1>;                         // LDC
        case 0xD0: rorc(); return cycles<0xD0>;                        // RORC
        case 0xD1: logic_imm<OR>(); return cycles<0xD1>;               // OR #i8
        case 0xE0: rol(); return cycles<0xE0>;                         // ROL
        case 0xE1: logic_imm<AND>(); return cycles<0xE1>;              // AND #i8
        case 0xF0: rolc(); return cycles<0xF0>;                        // ROLC
        default: logic_imm<XOR>(); return cycles<0xF1>;                // XOR #i8 (0xF1)
    }
}

// Low nibble 2-7: the same sixteen operations on a direct (d9) or indirect ([Ri]) operand x.
int data_op(int hi, int x, bool direct) {
    switch (hi) {
        case 0x0: writemem(ACC, readmem(x)); return data_cycles(0x0, direct);      // LD
        case 0x1: writemem(x, readmem(ACC)); return data_cycles(0x1, direct);      // ST
        case 0x2: writemem(x, fetch()); return data_cycles(0x2, direct);           // MOV #i8
        case 0x3: compare_mem(x, direct, true); return data_cycles(0x3, direct);   // BE
        case 0x4: compare_mem(x, direct, false); return data_cycles(0x4, direct);  // BNE
        case 0x5: dbnz(x); return data_cycles(0x5, direct);                        // DBNZ
        case 0x6: writemem(x, readlatch(x) + 1); return data_cycles(0x6, direct);  // INC
        case 0x7: writemem(x, readlatch(x) - 1); return data_cycles(0x7, direct);  // DEC
        case 0x8: arith_mem<false, false>(x); return data_cycles(0x8, direct);     // ADD
        case 0x9: arith_mem<false, true>(x); return data_cycles(0x9, direct);      // ADDC
        case 0xA: arith_mem<true, false>(x); return data_cycles(0xA, direct);      // SUB
        case 0xB: arith_mem<true, true>(x); return data_cycles(0xB, direct);       // SUBC
        case 0xC: xch(x); return data_cycles(0xC, direct);                         // XCH
        case 0xD: logic_mem<OR>(x); return data_cycles(0xD, direct);               // OR
        case 0xE: logic_mem<AND>(x); return data_cycles(0xE, direct);              // AND
        default: logic_mem<XOR>(x); return data_cycles(0xF, direct);               // XOR
    }
}

// Low nibble 8-F: opcode bits 7-5 choose. The operand byte is a12 bits 7-0 for CALL and JMP
// and d9 bits 7-0 otherwise; opcode bit 4 is a12 bit 11 or d9 bit 8, bits 2-0 a12 bits 10-8 or b3.
int bit_op(int op) {
    const int lo = fetch();
    const int x = ((op & 0x10) << 4) | lo;
    const int bit = 1 << (op & 7);
    switch (op >> 5) {
        case 0: call(page_addr(op, lo)); return cycles<0 << 5 | 8>;           // CALL a12
        case 1: vm.pc = page_addr(op, lo); return cycles<1 << 5 | 8>;         // JMP a12
        case 2: bpc(x, bit); return cycles<2 << 5 | 8>;                       // BPC d9,b3,r8
        case 3: branch_if(readmem(x) & bit); return cycles<3 << 5 | 8>;       // BP d9,b3,r8
        case 4: branch_if(!(readmem(x) & bit)); return cycles<4 << 5 | 8>;    // BN d9,b3,r8
        case 5: writemem(x, readlatch(x) ^ bit); return cycles<5 << 5 | 8>;   // NOT1 d9,b3
        case 6: writemem(x, readlatch(x) & ~bit); return cycles<6 << 5 | 8>;  // CLR1 d9,b3
        default: writemem(x, readlatch(x) | bit); return cycles<7 << 5 | 8>;  // SET1 d9,b3
    }
}

}  // namespace

int exec_insn() {
    const int at = vm.pc;
    const int op = fetch();
    const int lo = op & 0x0F;
    if (lo < 2) return single(op, at);
    if (lo < 4) {
        const int x = direct_addr(op);
        return data_op(op >> 4, x, true);
    }
    if (lo < 8) {
        const int x = indirect_addr(op);
        return data_op(op >> 4, x, false);
    }
    return bit_op(op);
}
