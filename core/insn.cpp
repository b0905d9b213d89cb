// Placeholder interpreter: steps over each instruction by its length.
#include "cpu.h"

int exec_insn() {
    const OpInfo& op = optable[vm.rom[vm.pc]];
    vm.pc = (vm.pc + op.length) & 0xFFFF;
    return op.cycles;
}
