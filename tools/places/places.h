// Symbols read back from a vmu-asm listing or symbol file, and places in the machine's
// memories named the way a user writes them ("ram1:$30", "acc", "score+1"): read and written
// for the debugger and vmu-headless --expect.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace places {

// ---- Symbols ------------------------------------------------------------------------------

// A source line that assembled bytes (a macro's call is one line, its expansion's bytes).
struct SourceLine {
    int32_t addr;
    int32_t bytes;
    int32_t file;  // in Symbols::files
    int32_t line;  // from 1
};

struct Symbols {
    std::map<std::string, int32_t> values;  // every label and equate
    // Code labels by address: of several at one, a routine's own label before local and macro
    // labels, then the first in the source.
    std::map<int32_t, std::string> labels;
    // From a listing: the source line that assembled the bytes at each address (the first).
    std::map<int32_t, std::string> source;
    // From either, when vmu-asm wrote them: the source lines by their first address, the files
    // as vmu-asm named them, and the folder of the file read (where relative names are found).
    std::map<int32_t, SourceLine> lines;
    std::vector<std::string> files;
    std::string dir;
};

// Reads the symbols of a vmu-asm listing (-l) or symbol file (--sym). Returns "" or the reason
// it could not.
std::string read_listing(const std::string& path, Symbols* out);
// The line whose bytes hold addr; null when none does.
const SourceLine* line_at(const Symbols& s, int32_t addr);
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

}  // namespace places
