// vmu-debug's parts: the views it prints, its stops and the session that runs commands (the
// symbols and places it reads are the shared places.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "places.h"

namespace debug {

using namespace places;

// ---- Views --------------------------------------------------------------------------------

std::string show_registers();
std::string show_timers();
std::string show_interrupts();
std::string show_counters();
std::string show_dump(const Place& from, int32_t count);
// Instructions around addr (a few before, when a start can be found that leads to it); end,
// when given, is set to the address after the last.
std::string show_disassembly(const Symbols& syms, int32_t addr, int before, int after,
                             int32_t* end = nullptr);
// One line: address, label, bytes and text of the instruction at addr.
std::string insn_line(const Symbols& syms, int32_t addr);
std::string show_lcd();
std::string show_backtrace(const Symbols& syms);
// Names of interrupt vectors ("base", "t1", ...), by request bit; null where none.
extern const char* const irq_names[10];
// Firmware service names and their vectors.
struct FwName {
    const char* name;
    int vector;
};
extern const FwName fw_names[];

// ---- Stops --------------------------------------------------------------------------------

enum class Access { Read, Write, Change };

enum class Kind { Code, Firmware, Irq, Watch };

struct Breakpoint {
    int id = 0;
    Kind kind = Kind::Code;
    int32_t addr = -1;  // code address, firmware vector or interrupt vector; -1 any
    Place place;        // watchpoints
    Access access = Access::Write;
    Condition cond;
    uint64_t hits = 0;
    // The command that set a code breakpoint or a watchpoint, found again by its names when
    // the symbols change.
    std::vector<std::string> words;
};

// What a run is to do before it stops by itself (breakpoints stop it too).
struct Goal {
    uint64_t insns = 0;    // stop after this many instructions; 0: no limit
    uint64_t ticks = 0;    // stop once this many more ticks have run; 0: no limit
    int32_t next_pc = -1;  // stop at this pc once SP is at most next_sp (next over a call)
    int32_t next_sp = 0;
    int32_t finish_sp = -1;  // stop after a RET or RETI taken with SP at most this
    // A line step: stop at an address set here (a source line's first), unless an interrupt
    // taken on the way has not returned (nesting above line_imask) or, for next, SP is above
    // line_sp (inside a call).
    const uint8_t* lines = nullptr;
    int32_t line_imask = 0;
    int32_t line_sp = -1;
};

enum class Why { Done, Break, Watch, Firmware, Irq, Ticks, Exit, Interrupted };

struct Stop {
    Why why = Why::Done;
    int id = 0;      // the breakpoint
    int32_t at = 0;  // pc of the instruction that made the access or call
    Place cell;      // a watchpoint's cell
    int old_value = 0, new_value = 0;
    int32_t vector = 0;  // firmware or interrupt vector
};

struct Control {
    std::vector<Breakpoint> points;
    int next_id = 1;
};

// An interrupt the machine took, as the core's hook saw it: where its return address is on
// the stack (SP after the push), the vector entered and the pc it returns to.
struct IrqFrame {
    int sp;
    int vector;
    int32_t from;
};
// The interrupts taken whose frames may still be on the stack, the latest last. A frame is
// live while its handler has not returned (the last vm.imask of them), SP is at or above it
// and the stack there still holds its return address.
const std::vector<IrqFrame>& irq_frames();

// Runs the machine towards the goal until it is reached or something stops it.
Stop resume(Control& c, const Goal& g);
// Sets the hooks the debugger needs whatever is set; run once before any run.
void install_hooks();
// Ctrl-C stops a run (and, at the prompt, the line being typed, not the debugger).
void catch_sigint();
// Whether Ctrl-C came since the last run or call; clears it.
bool take_sigint();

}  // namespace debug
