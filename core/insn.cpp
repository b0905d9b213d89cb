// One instruction at vm.pc, for the passes that step instruction by instruction (checked runs and
// the hardware profile); the interpreter itself is exec.h.
#include "exec.h"

namespace {

template <bool WATCH>
int exec_one() {
    exec::Exec<WATCH, false> e{vm.pc, vm.rom};
    const int cycles = e.run();
    vm.pc = e.pc;
    return cycles;
}

}  // namespace

int exec_insn() {
    return hooks.data ? exec_one<true>() : exec_one<false>();
}
