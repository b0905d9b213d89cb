// One instruction at vm.pc, for the passes that step instruction by instruction (checked runs and
// the hardware profile); the interpreter itself is exec.h.
#include "exec.h"

namespace {

// One handler per opcode, its operand form and operation folded from the opcode at compile
// time: each a small function of its own, which one big switch cannot be for a single call.
// at is the opcode's address.
template <bool WATCH, int OP>
int exec_op(int at) {
    exec::Exec<WATCH, false> e{static_cast<size_t>(at + 1) & 0xFFFF, vm.rom};
    const int cycles = e.template step<OP>(at);
    vm.pc = e.pc;
    return cycles;
}

using Handler = int (*)(int);

template <bool WATCH, int... OPS>
constexpr std::array<Handler, 256> handlers(std::integer_sequence<int, OPS...>) {
    return {exec_op<WATCH, OPS>...};
}

constexpr std::array<Handler, 256> PLAIN = handlers<false>(std::make_integer_sequence<int, 256>{});
constexpr std::array<Handler, 256> WATCHED = handlers<true>(std::make_integer_sequence<int, 256>{});

}  // namespace

int exec_insn() {
    const int at = vm.pc;
    return (hooks.data ? WATCHED : PLAIN)[vm.rom[at]](at);
}
