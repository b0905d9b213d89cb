// The interpreter, inline: exec_insn (insn.cpp) runs one instruction through it, and the
// default profile's plain passes (loop.cpp) run it in their own loop, with no call per
// instruction. Every data-space access goes through the accessors, one call per access and in
// the hardware's order: the work-RAM port steps on each, an EXT write looks at the byte under
// pc, so an extra or reordered access is a visible fault.
#pragma once

#include <cstddef>
#include <utility>

#include "cpu.h"

namespace exec {

using namespace reg;

// pc and the program memory in use, kept in registers; vm.pc follows only where the accessors
// look at it (an EXT write, which may also switch rom) and when the caller is done.
// LAZY: the plain passes' bookkeeping lives here too. They owe the clocks limit - left cycles
// and look (settle, end the pass) once left is down to 0; limit is cycles_slack, or 0 while
// check_pending is set. cycles_owed follows only around a call out (owe_out, owe_in).
// HW: the hardware profile's plain passes (a HALT looks at once); the passes that step ask
// hardware_profile() where it matters.
// pc and the bank are unsigned and as wide as a pointer: an index needs no extension.
template <bool WATCH, bool LAZY, bool HW = false>
struct Exec {
    size_t pc;
    const uint8_t* rom;
    int32_t left = 0;
    int32_t limit = 0;
    // The RAM bank PSW selects (0 or 0x100), kept here: PSW is in SFR_WRITE_ACTS, and a call
    // out may change it.
    size_t bank = ram_index(0);

    VMU_ALWAYS_INLINE void owe_out() {
        if (LAZY) vm.cycles_owed = limit - left;
    }

    VMU_ALWAYS_INLINE void owe_in() {
        bank = ram_index(0);
        if (LAZY) {
            limit = vm.check_pending ? 0 : vm.cycles_slack;
            left = limit - vm.cycles_owed;
        }
    }

    // What the end of a pass looks at may have changed: look after this instruction.
    VMU_ALWAYS_INLINE void look_soon() {
        vm.check_pending = 1;
        if (LAZY) {
            left -= limit;
            limit = 0;
        }
    }

    // With WATCH the data hook sees every access; without it only the registers that act on a
    // read leave the inline path.
    VMU_ALWAYS_INLINE int rd(int addr) {
        const int a = addr & 0x1FF;
        if (!WATCH) {
            if (a < 0x100) return vm.ram[a | bank];
            if (!(a < reg::XRAM && sfr_acts(SFR_READ_ACTS, a))) return read_data(a);
        }
        owe_out();
        const int v = readmem(a);
        owe_in();
        return v;
    }

    // Read-modify-write instructions read T1LR and T1HR as 0xFF.
    VMU_ALWAYS_INLINE int rl(int addr) {
        const int a = addr & 0x1FF;
        if (a == T1LR || a == T1HR) return 0xFF;
        return rd(a);
    }

    // Registers that act on a write may move pc (EXT) and read it, and so may a data hook. IE
    // stores its byte, but setting bit 7 lets a waiting request in (a port request waits in
    // intreq too after a pass has looked at P3INT).
    VMU_ALWAYS_INLINE void wr(int addr, int value) {
        const int a = addr & 0x1FF;
        // Shades count display writes in cycles, which the plain passes keep in registers.
        if (WATCH || (a >= 0x100 && a < reg::XRAM && a != ACC && sfr_acts(SFR_WRITE_ACTS, a)) ||
            (LAZY && a >= reg::XRAM && hooks.lcd_shades)) {
            if (!WATCH && a == PSW) {
                sfrset(PSW, value);
                bank = ram_index(0);
                return;
            }
            vm.pc = pc;
            owe_out();
            writemem(a, value);
            owe_in();
            pc = vm.pc;
            rom = vm.rom;
        } else if (!WATCH && a < 0x100) {
            vm.ram[a | bank] = static_cast<uint8_t>(value);
        } else {
            write_data(a, value & 0xFF);
            if (a == IE && (value & IE_MASTER) && (vm.intreq & irq::ALL)) look_soon();
            if (HW && a == PCON && (value & PCON_HALT)) look_soon();
        }
    }

    // PSW's flags from an operation, its other bits as it read them: the bank stays.
    VMU_ALWAYS_INLINE void wr_flags(int value) {
        if (WATCH)
            wr(PSW, value);
        else
            sfrset(PSW, value);
    }

    // The stack: SP through the accessors, the byte directly.
    VMU_ALWAYS_INLINE void psh(int value) {
        wr(SP, sfrget(SP) + 1);
        vm.ram[sfrget(SP)] = static_cast<uint8_t>(value);
    }

    VMU_ALWAYS_INLINE int pp() {
        const int v = vm.ram[sfrget(SP)];
        wr(SP, sfrget(SP) - 1);
        return v;
    }

    // ---- Program-memory operands --------------------------------------------------------------

    VMU_ALWAYS_INLINE int fetch() {
        const int b = rom[pc];
        pc = (pc + 1) & 0xFFFF;
        return b;
    }

    VMU_ALWAYS_INLINE int fetch16hl() {  // a16: high byte first
        const int h = fetch();
        return (h << 8) | fetch();
    }

    VMU_ALWAYS_INLINE int fetch16lh() {  // r16: low byte first
        const int l = fetch();
        return l | (fetch() << 8);
    }

    VMU_ALWAYS_INLINE int sext8(int b) { return (b ^ 0x80) - 0x80; }

    // The r8 byte comes last. A taken branch reads it and counts from just past it; a branch not
    // taken steps over it unread.
    VMU_ALWAYS_INLINE void branch_if(bool taken) {
        if (taken) {
            const int r8 = sext8(fetch());
            pc = (pc + r8) & 0xFFFF;
        } else {
            pc = (pc + 1) & 0xFFFF;
        }
    }

    VMU_ALWAYS_INLINE void push_pc() {
        psh(pc & 0xFF);
        psh(pc >> 8);
    }

    // ---- Operand addresses --------------------------------------------------------------------

    // Direct group: bit 8 from opcode bit 0.
    VMU_ALWAYS_INLINE int direct_addr(int op) { return ((op & 1) << 8) | fetch(); }

    // Indirect group: PSW, then Ri in the bank PSW bits 4-3 name; [R2] and [R3] reach 0x100-0x1FF.
    VMU_ALWAYS_INLINE int indirect_addr(int op) {
        const int p = rd(PSW);
        return rd((op & 3) | ((p >> 1) & 0x0C)) | ((op & 2) << 7);
    }

    // 4 KiB page of the following instruction; bit 11 from opcode bit 4, bits 10-8 from bits 2-0.
    VMU_ALWAYS_INLINE int page_addr(int op, int lo) {
        return (pc & 0xF000) | ((op & 0x10) << 7) | ((op & 7) << 8) | lo;
    }

    // ---- Operation bodies (operands already in hand, in the order their form reads them) -------

    template <bool Subtract, bool WithCarry>
    VMU_ALWAYS_INLINE void arith(int a, int m) {
        const int y = WithCarry ? rd(PSW) >> 7 : 0;
        int r, flags;
        if (Subtract) {
            r = a - m - y;
            wr(ACC, r & 0xFF);
            flags = (r < 0 ? psw::CY : 0) | ((a & 0x0F) - (m & 0x0F) - y < 0 ? psw::AC : 0);
            // The handheld sets OV on signed overflow; the default profile clears it always.
            if ((LAZY ? HW : hardware_profile()) && ((a ^ m) & (a ^ r) & 0x80)) flags |= psw::OV;
        } else {
            r = a + m + y;
            wr(ACC, r & 0xFF);
            flags = (r > 0xFF ? psw::CY : 0) | ((a & 0x0F) + (m & 0x0F) + y > 0x0F ? psw::AC : 0) |
                    ((~(a ^ m) & (a ^ r) & 0x80) ? psw::OV : 0);
        }
        const int p = rd(PSW);
        wr_flags((p & 0x3B) | flags);
    }

    // Memory forms read the operand before ACC; immediate forms read ACC before fetching.
    template <bool Subtract, bool WithCarry>
    VMU_ALWAYS_INLINE void arith_mem(int x) {
        const int m = rd(x);
        arith<Subtract, WithCarry>(rd(ACC), m);
    }

    template <bool Subtract, bool WithCarry>
    VMU_ALWAYS_INLINE void arith_imm() {
        const int a = rd(ACC);
        arith<Subtract, WithCarry>(a, fetch());
    }

    enum Logic { AND, OR, XOR };

    template <Logic L>
    VMU_ALWAYS_INLINE void logic(int a, int m) {
        wr(ACC, L == AND ? a & m : L == OR ? a | m : a ^ m);
    }

    // ACC first in both forms.
    template <Logic L>
    VMU_ALWAYS_INLINE void logic_mem(int x) {
        const int a = rd(ACC);
        logic<L>(a, rd(x));
    }

    template <Logic L>
    VMU_ALWAYS_INLINE void logic_imm() {
        const int a = rd(ACC);
        logic<L>(a, fetch());
    }

    VMU_ALWAYS_INLINE void xch(int x) {
        const int m = rd(x);
        const int a = rd(ACC);
        wr(x, a);
        wr(ACC, m);
    }

    // Compare-and-branch: CY is left < right, unsigned, taken or not.
    VMU_ALWAYS_INLINE void compare(int left, int right, bool on_equal) {
        const int p = rd(PSW);
        wr_flags((p & 0x7F) | (left < right ? psw::CY : 0));
        branch_if((left == right) == on_equal);
    }

    // BE/BNE d9,r8 compare ACC with the operand; BE/BNE [Ri],#i8,r8 compare the operand with i8.
    VMU_ALWAYS_INLINE void compare_mem(int x, bool direct, bool on_equal) {
        const int m = rd(x);
        if (direct) {
            compare(rd(ACC), m, on_equal);
        } else {
            compare(m, fetch(), on_equal);
        }
    }

    VMU_ALWAYS_INLINE void compare_imm(bool on_equal) {
        const int a = rd(ACC);
        compare(a, fetch(), on_equal);
    }

    // DBNZ writes before its r8 byte is fetched: an EXT write sees pc on that byte.
    VMU_ALWAYS_INLINE void dbnz(int x) {
        const int n = (rl(x) - 1) & 0xFF;
        wr(x, n);
        branch_if(n != 0);
    }

    // Only a set bit is written back, and before the r8 fetch, like DBNZ.
    VMU_ALWAYS_INLINE void bpc(int x, int bit) {
        const int v = rd(x);
        if (v & bit) wr(x, v & ~bit);
        branch_if(v & bit);
    }

    VMU_ALWAYS_INLINE void mul() {
        const int b = rd(B);
        const int a = rd(ACC);
        const int k = rd(C);
        const int32_t product = b * ((a << 8) | k);
        const int p = rd(PSW);
        wr_flags((p & 0x7B) | (product > 0xFFFF ? psw::OV : 0));
        wr(C, product & 0xFF);
        wr(ACC, (product >> 8) & 0xFF);
        wr(B, (product >> 16) & 0xFF);
    }

    // A zero divisor gives quotient 0xFF:C and remainder 0, without reading ACC.
    VMU_ALWAYS_INLINE void div() {
        const int d = rd(B);
        int q, s;
        if (d != 0) {
            const int a = rd(ACC);
            const int n = (a << 8) | rd(C);
            q = n / d;
            s = n % d;
        } else {
            q = 0xFF00 | rd(C);
            s = 0;
        }
        const int p = rd(PSW);
        wr_flags((p & 0x7B) | (s == 0 ? psw::OV : 0));
        wr(C, q & 0xFF);
        wr(ACC, (q >> 8) & 0xFF);
        wr(B, s);
    }

    VMU_ALWAYS_INLINE void ror() {
        const int a = rd(ACC);
        wr(ACC, (a >> 1) | ((a & 1) << 7));
    }

    VMU_ALWAYS_INLINE void rol() {
        const int a = rd(ACC);
        wr(ACC, ((a << 1) | (a >> 7)) & 0xFF);
    }

    VMU_ALWAYS_INLINE void rorc() {
        const int a = rd(ACC);
        const int p = rd(PSW);
        wr_flags((p & 0x7F) | ((a & 1) << 7));
        wr(ACC, (a >> 1) | (p & 0x80));
    }

    VMU_ALWAYS_INLINE void rolc() {
        const int a = rd(ACC);
        const int p = rd(PSW);
        wr_flags((p & 0x7F) | (a & 0x80));
        wr(ACC, ((a << 1) | (p >> 7)) & 0xFF);
    }

    VMU_ALWAYS_INLINE void ldc() {
        const int a = rd(ACC);
        const int l = rd(TRL);
        const int h = rd(TRH);
        wr(ACC, rom[(a + l + (h << 8)) & 0xFFFF]);
    }

    // Only FPR bit 0 survives the reduction to the 128 KiB flash.
    VMU_ALWAYS_INLINE int flash_addr(int l, int h, int f) {
        return (l + (h << 8) + (f << 16)) & 0x1FFFF;
    }

    VMU_ALWAYS_INLINE void ldf() {
        const int l = rd(TRL);
        const int h = rd(TRH);
        const int f = rd(FPR);
        wr(ACC, vm.flash[flash_addr(l, h, f)]);
    }

    // FPR bit 1 set makes STF do nothing further.
    VMU_ALWAYS_INLINE void stf() {
        if (rd(FPR) & 0x02) return;
        const int l = rd(TRL);
        const int h = rd(TRH);
        const int f = rd(FPR);
        vm.flash[flash_addr(l, h, f)] = static_cast<uint8_t>(rd(ACC));
    }

    VMU_ALWAYS_INLINE void push_d9(int op) {
        const int x = direct_addr(op);
        psh(rd(x));
    }

    VMU_ALWAYS_INLINE void pop_d9(int op) {
        const int x = direct_addr(op);
        wr(x, pp());
    }

    VMU_ALWAYS_INLINE void ret() {
        const int h = pp();
        pc = (h << 8) | pp();
    }

    // A stray RETI leaves imask negative and interrupts off until reset.
    VMU_ALWAYS_INLINE void reti() {
        ret();
        if (vm.imask > IMASK_FLOOR) vm.imask--;
        look_soon();
    }

    VMU_ALWAYS_INLINE void jmpf() { pc = fetch16hl(); }

    VMU_ALWAYS_INLINE void callf() {
        const int a16 = fetch16hl();
        push_pc();
        pc = a16;
    }

    // BRF and CALLR count from the opcode + 2, like BR.
    VMU_ALWAYS_INLINE void brf(int at) { pc = (at + 2 + fetch16lh()) & 0xFFFF; }

    VMU_ALWAYS_INLINE void callr(int at) {
        const int r16 = fetch16lh();
        push_pc();
        pc = (at + 2 + r16) & 0xFFFF;
    }

    VMU_ALWAYS_INLINE void call(int target) {
        push_pc();
        pc = target;
    }

    // ---- The grid -----------------------------------------------------------------------------

    // Cycle counts come from the opcode table; with constant opcodes they fold to numbers.
    template <int OP>
    static constexpr int cycles = optable[OP].cycles;
    static constexpr int data_cycles(int hi, bool direct) {
        return optable[(hi << 4) | (direct ? 0x2 : 0x4)].cycles;
    }

    // Low nibble 0 and 1: one operation per opcode.
    VMU_ALWAYS_INLINE int single(int op, int at) {
        switch (op) {
            case 0x00: return cycles<0x00>;                             // NOP
            case 0x01: branch_if(true); return cycles<0x01>;            // BR r8
            case 0x10: callr(at); return cycles<0x10>;                  // CALLR r16
            case 0x11: brf(at); return cycles<0x11>;                    // BRF r16
            case 0x20: callf(); return cycles<0x20>;                    // CALLF a16
            case 0x21: jmpf(); return cycles<0x21>;                     // JMPF a16
            case 0x30: mul(); return cycles<0x30>;                      // MUL
            case 0x31: compare_imm(true); return cycles<0x31>;          // BE #i8,r8
            case 0x40: div(); return cycles<0x40>;                      // DIV
            case 0x41: compare_imm(false); return cycles<0x41>;         // BNE #i8,r8
            case 0x50: ldf(); return cycles<0x50>;                      // LDF
            case 0x51: stf(); return cycles<0x51>;                      // STF
            case 0x60: push_d9(op); return cycles<0x60>;                // PUSH d9 (0x000-0x0FF)
            case 0x61: push_d9(op); return cycles<0x61>;                // PUSH d9 (0x100-0x1FF)
            case 0x70: pop_d9(op); return cycles<0x70>;                 // POP d9 (0x000-0x0FF)
            case 0x71: pop_d9(op); return cycles<0x71>;                 // POP d9 (0x100-0x1FF)
            case 0x80: branch_if(rd(ACC) == 0); return cycles<0x80>;    // BZ r8
            case 0x81: arith_imm<false, false>(); return cycles<0x81>;  // ADD #i8
            case 0x90: branch_if(rd(ACC) != 0); return cycles<0x90>;    // BNZ r8
            case 0x91: arith_imm<false, true>(); return cycles<0x91>;   // ADDC #i8
            case 0xA0: ret(); return cycles<0xA0>;                      // RET
            case 0xA1: arith_imm<true, false>(); return cycles<0xA1>;   // SUB #i8
            case 0xB0: reti(); return cycles<0xB0>;                     // RETI
            case 0xB1: arith_imm<true, true>(); return cycles<0xB1>;    // SUBC #i8
            case 0xC0: ror(); return cycles<0xC0>;                      // ROR
            case 0xC1: ldc(); return cycles<0xC1>;                      // LDC
            case 0xD0: rorc(); return cycles<0xD0>;                     // RORC
            case 0xD1: logic_imm<OR>(); return cycles<0xD1>;            // OR #i8
            case 0xE0: rol(); return cycles<0xE0>;                      // ROL
            case 0xE1: logic_imm<AND>(); return cycles<0xE1>;           // AND #i8
            case 0xF0: rolc(); return cycles<0xF0>;                     // ROLC
            default: logic_imm<XOR>(); return cycles<0xF1>;             // XOR #i8 (0xF1)
        }
    }

    // Low nibble 2-7: the same sixteen operations on a direct (d9) or indirect ([Ri]) operand x.
    VMU_ALWAYS_INLINE int data_op(int hi, int x, bool direct) {
        switch (hi) {
            case 0x0: wr(ACC, rd(x)); return data_cycles(0x0, direct);                 // LD
            case 0x1: wr(x, rd(ACC)); return data_cycles(0x1, direct);                 // ST
            case 0x2: wr(x, fetch()); return data_cycles(0x2, direct);                 // MOV #i8
            case 0x3: compare_mem(x, direct, true); return data_cycles(0x3, direct);   // BE
            case 0x4: compare_mem(x, direct, false); return data_cycles(0x4, direct);  // BNE
            case 0x5: dbnz(x); return data_cycles(0x5, direct);                        // DBNZ
            case 0x6: wr(x, rl(x) + 1); return data_cycles(0x6, direct);               // INC
            case 0x7: wr(x, rl(x) - 1); return data_cycles(0x7, direct);               // DEC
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
    // and d9 bits 7-0 otherwise; opcode bit 4 is a12 bit 11 or d9 bit 8, bits 2-0 a12 bits 10-8 or
    // b3.
    VMU_ALWAYS_INLINE int bit_op(int op) {
        const int lo = fetch();
        const int x = ((op & 0x10) << 4) | lo;
        const int bit = 1 << (op & 7);
        switch (op >> 5) {
            case 0: call(page_addr(op, lo)); return cycles<0 << 5 | 8>;    // CALL a12
            case 1: pc = page_addr(op, lo); return cycles<1 << 5 | 8>;     // JMP a12
            case 2: bpc(x, bit); return cycles<2 << 5 | 8>;                // BPC d9,b3,r8
            case 3: branch_if(rd(x) & bit); return cycles<3 << 5 | 8>;     // BP d9,b3,r8
            case 4: branch_if(!(rd(x) & bit)); return cycles<4 << 5 | 8>;  // BN d9,b3,r8
            case 5: wr(x, rl(x) ^ bit); return cycles<5 << 5 | 8>;         // NOT1 d9,b3
            case 6: wr(x, rl(x) & ~bit); return cycles<6 << 5 | 8>;        // CLR1 d9,b3
            default: wr(x, rl(x) | bit); return cycles<7 << 5 | 8>;        // SET1 d9,b3
        }
    }

    template <int OP>
    VMU_ALWAYS_INLINE int step(int at) {
        constexpr int lo = OP & 0x0F;
        if constexpr (lo < 2) {
            return single(OP, at);
        } else if constexpr (lo < 4) {
            const int x = direct_addr(OP);
            return data_op(OP >> 4, x, true);
        } else if constexpr (lo < 8) {
            const int x = indirect_addr(OP);
            return data_op(OP >> 4, x, false);
        } else {
            return bit_op(OP);
        }
    }

    // The instruction at `at` with opcode op, pc already past the opcode: one jump through a
    // table to its case, its operand form and operation folded from the opcode.
    template <int... OPS>
    VMU_ALWAYS_INLINE int dispatch(int op, int at, std::integer_sequence<int, OPS...>) {
        int cycles = 0;
        static_cast<void>(((op == OPS && (cycles = step<OPS>(at), true)) || ...));
        return cycles;
    }

    // The instruction at pc; returns its cycles with pc at the next one.
    VMU_ALWAYS_INLINE int run() {
        const size_t at = pc;
        const int op = rom[at];
        pc = (at + 1) & 0xFFFF;
        return dispatch(op, at, std::make_integer_sequence<int, 256>{});
    }

    // LAZY: the plain passes' instructions from vm.pc. Each time left is down to 0 it hands pc
    // (vm.pc) and the cycles owed (vm.cycles_owed) to look(cycles, n), with the last
    // instruction's cycles and the instructions since the last look; a nonzero answer ends the
    // run with it, otherwise pc, rom and the clocks come back from vm. Each instruction's case
    // jumps straight to the next one's (a label each, so one indirect jump an instruction and no
    // way back through a loop), and a look is a call from there: a game whose writes look after
    // nearly every instruction does not leave and re-enter. Never inlined (it holds a computed
    // goto); the machine's registers live in a local copy.
    template <class Look>
    static uint32_t run_plain(Look look);
};

// The opcodes as a list, for the label each instruction's case needs.
// clang-format off
#define VMU_OPS16(X, H) \
    X(H##0) X(H##1) X(H##2) X(H##3) X(H##4) X(H##5) X(H##6) X(H##7) \
    X(H##8) X(H##9) X(H##A) X(H##B) X(H##C) X(H##D) X(H##E) X(H##F)
#define VMU_OPS(X) \
    VMU_OPS16(X, 0x0) VMU_OPS16(X, 0x1) VMU_OPS16(X, 0x2) VMU_OPS16(X, 0x3) \
    VMU_OPS16(X, 0x4) VMU_OPS16(X, 0x5) VMU_OPS16(X, 0x6) VMU_OPS16(X, 0x7) \
    VMU_OPS16(X, 0x8) VMU_OPS16(X, 0x9) VMU_OPS16(X, 0xA) VMU_OPS16(X, 0xB) \
    VMU_OPS16(X, 0xC) VMU_OPS16(X, 0xD) VMU_OPS16(X, 0xE) VMU_OPS16(X, 0xF)
// clang-format on

// Labels as values: GCC's and clang's, which this hot loop is worth.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
template <bool WATCH, bool LAZY, bool HW>
template <class Look>
uint32_t Exec<WATCH, LAZY, HW>::run_plain(Look look) {
    Exec x{static_cast<size_t>(vm.pc), vm.rom};
    x.owe_in();
    uint32_t count = 0;
    int cycles;
#ifdef VMU_NO_FORCED_INLINE
    // Sanitizer and fuzz builds: one loop, the same instructions (their instrumentation takes
    // minutes over 256 cases each jumping to 256).
    for (;;) {
        do {
            if (WATCH) vm.pc = x.pc;
            cycles = x.run();
            ++count;
            x.left -= cycles;
        } while (x.left > 0);
        vm.pc = x.pc;
        vm.cycles_owed = x.limit - x.left;
        if (const uint32_t why = look(cycles, count)) return why;
        count = 0;
        x.pc = vm.pc;
        x.rom = vm.rom;
        x.owe_in();
    }
#else
#define VMU_LABEL(OP) &&op_##OP,
    static const void* const cases[256] = {VMU_OPS(VMU_LABEL)};
#undef VMU_LABEL
    // The last instruction's cycles, stored only on the way to a look: as a plain variable
    // every case would set it before its test.
    volatile int last;
    // (a case finds its opcode's address as pc - 1, for BRF and CALLR: nothing kept for it)
#define VMU_NEXT                    \
    if (WATCH) vm.pc = x.pc;        \
    {                               \
        const int op = x.rom[x.pc]; \
        x.pc = (x.pc + 1) & 0xFFFF; \
        goto* cases[op];            \
    }
#define VMU_CASE(OP)                                  \
    op_##OP : cycles = x.template step<OP>(x.pc - 1); \
    ++count;                                          \
    x.left -= cycles;                                 \
    if (x.left <= 0) {                                \
        last = cycles;                                \
        goto done;                                    \
    }                                                 \
    VMU_NEXT
    VMU_NEXT
    VMU_OPS(VMU_CASE)
#undef VMU_CASE
done:
    vm.pc = x.pc;
    vm.cycles_owed = x.limit - x.left;
    if (const uint32_t why = look(last, count)) return why;
    count = 0;
    x.pc = vm.pc;
    x.rom = vm.rom;
    x.owe_in();
    VMU_NEXT
#undef VMU_NEXT
#endif
}
#pragma GCC diagnostic pop
#undef VMU_OPS
#undef VMU_OPS16

}  // namespace exec
