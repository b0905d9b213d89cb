// vmu-debug's parts: symbols read back from a listing, places in the machine's memories, the
// views it prints and the session that runs commands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace debug {

// ---- Symbols ------------------------------------------------------------------------------

struct Symbols {
    std::map<std::string, int32_t> values;  // every label and equate
    std::map<int32_t, std::string> labels;  // code labels by address, the first name of each
};

// Reads the symbols of a vmu-asm listing. Returns "" or the reason it could not.
std::string read_listing(const std::string& path, Symbols* out);
// "name" or "name+N" for a program address within 256 bytes past a label, else "".
std::string label_of(const Symbols& s, int addr);

// ---- Places -------------------------------------------------------------------------------

// The memories a place can name. Data is the 9-bit data space as the CPU sees it now (the
// banks PSW and XBNK select); the others are the storage itself.
enum class Space { Data, Ram0, Ram1, Sfr, Xram0, Xram1, Xram2, Wram, Flash, Rom };

struct Place {
    Space space = Space::Data;
    int32_t addr = 0;  // within the space
};

const char* space_name(Space s);
int32_t space_size(Space s);
// "$1f", "0x1f", "31", "%101", a symbol or register name, optionally "+N"/"-N" after it.
bool parse_number(const std::string& word, const Symbols& syms, int32_t* out, std::string* err);
// "[space:]address", e.g. "ram1:$30", "flash:$1fe00", "acc", "count".
bool parse_place(const std::string& word, const Symbols& syms, Place* out, std::string* err);
std::string place_text(const Place& p);
// The byte at p, read without any of the side effects an access by the CPU has.
int peek(const Place& p);
// Stores v at p: data addresses as a store instruction would, the memories directly.
void poke(const Place& p, int v);

// The storage cell a data-space access at addr reaches now, as a place in a memory (Ram0 ..
// Wram, or Sfr); the work-RAM port reaches the work RAM cell VRMAD points at.
Place cell_of(int addr);

// ---- Views --------------------------------------------------------------------------------

std::string show_registers();
std::string show_timers();
std::string show_interrupts();
std::string show_counters();
std::string show_dump(const Place& from, int32_t count);
// Instructions around addr (a few before, when a start can be found that leads to it).
std::string show_disassembly(const Symbols& syms, int32_t addr, int before, int after);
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
enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

// "acc == 3", "ram1:count >= $10", "pc != loop": a byte (or pc) against a number.
struct Condition {
    bool set = false;
    bool on_pc = false;
    Place place;
    Op op = Op::Eq;
    int32_t value = 0;
};
bool parse_condition(const std::vector<std::string>& words, size_t from, const Symbols& syms,
                     Condition* out, std::string* err);
bool holds(const Condition& c);
std::string condition_text(const Condition& c);

enum class Kind { Code, Firmware, Irq, Watch };

struct Breakpoint {
    int id = 0;
    Kind kind = Kind::Code;
    int32_t addr = -1;  // code address, firmware vector or interrupt vector; -1 any
    Place place;        // watchpoints
    Access access = Access::Write;
    Condition cond;
    uint64_t hits = 0;
};

// What a run is to do before it stops by itself (breakpoints stop it too).
struct Goal {
    uint64_t insns = 0;    // stop after this many instructions; 0: no limit
    uint64_t ticks = 0;    // stop once this many more ticks have run; 0: no limit
    int32_t next_pc = -1;  // stop at this pc once SP is at most next_sp (next over a call)
    int32_t next_sp = 0;
    int32_t finish_sp = -1;  // stop after a RET or RETI taken with SP at most this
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

// Runs the machine towards the goal until it is reached or something stops it.
Stop resume(Control& c, const Goal& g);
// Sets the hooks the debugger needs whatever is set; run once before any run.
void install_hooks();

}  // namespace debug
