// The assembler's state, shared by its parts: one Assembler for one run of both passes. The
// parts, a file each: expr (expressions), symbols (labels, equates and their late values),
// instruction (operands and opcodes), directives, output (bytes, overlaps, messages, the
// listing), lines (files, lines, statements and macro calls), asm (the passes, the entry
// points); suggest finds the "did you mean" of a misspelt word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "asm.h"
#include "macro.h"
#include "picture.h"

namespace vmuasm {

// Past this many errors the rest is noise; the run stops.
constexpr size_t MAX_ERRORS = 100;

// An expression's value; unknown (in the first pass) while a name it uses has none yet.
struct Value {
    int64_t v = 0;
    bool known = true;
};

struct Symbol {
    int64_t value = 0;
    bool known = false;
    bool equate = false;
    std::string where;  // file:line of the definition
};

struct SourceFile {
    std::string path;
    std::string key;  // the real path, to know a file that is already open
    std::vector<std::string> lines;
    size_t bytes = 0;
};

// An equate whose value was not known where it stands, kept to be worked out after the
// first pass from what it names.
struct PendingEquate {
    std::string name;
    std::string text;
    int64_t here;
    std::string where;
    std::string scope;
};

struct Assembler {
    AsmOptions opt;
    AsmResult out;
    int pass = 1;
    bool quiet = false;       // no messages (a pass whose results are thrown away)
    bool first_walk = false;  // the first pass's first walk: errors may yet be undone
    bool stop_now = false;    // an error that ends the run once it is reported

    // Addresses and the bytes written.
    int64_t loc = 0;   // address of the next byte
    int64_t here = 0;  // address at the start of the current statement ($)
    std::vector<uint8_t> mem = std::vector<uint8_t>(ASM_FLASH_SIZE, 0);
    std::vector<bool> written = std::vector<bool>(ASM_FLASH_SIZE, false);
    int64_t top = 0;  // one past the highest byte written

    // Names.
    std::map<std::string, Symbol> symbols;
    std::map<std::string, std::vector<std::string>> folded;  // lower case -> names as written
    std::string scope;  // the last global label: local labels .name belong to it
    std::vector<PendingEquate> pending;
    std::string missing;  // the first name found without a value, while equates are resolved
    // Equates found to lean on themselves: each member's name -> "a -> b -> a".
    std::map<std::string, std::string> cycles;
    std::map<std::string, bool> case_warned;  // "written>found" said once

    // Files and includes.
    std::map<std::string, SourceFile> files;
    std::vector<const SourceFile*> open;  // the include chain being read
    int depth = 0;
    size_t include_bytes = 0;  // brought in by includes in this pass
    int64_t pass_lines = 0;
    std::map<std::string, Picture> pictures;

    // Macros.
    std::map<std::string, Macro> macros;  // by lower-case name
    // Macros known before a pass starts: those of the pass before, when a call came first.
    std::map<std::string, Macro> predefined;
    std::vector<std::string> unknown_words;  // lowered, as calls of the first pass met them
    int expansions = 0;                      // so far in this pass: name%N
    int macro_depth = 0;
    std::string trace;  // " (in macro 'M', called at f:l)" for the lines of an expansion

    // The line being assembled: where it is, its text, how far operands have been located, and
    // the 1-based column an error without one of its own points at.
    std::string where;  // file:line of the statement being assembled
    const std::string* raw = nullptr;
    size_t scan = 0;
    size_t col = 1;
    size_t stmt_col = 1;  // where the statement's word starts
    std::vector<uint8_t> line_bytes;
    bool listed = false;
    // The first byte a line outside a macro's body wrote, and how many (a macro's call counts
    // its expansion's).
    int64_t line_first = -1;
    int32_t line_count = 0;

    // Overlaps: which statement wrote each byte, and the run of bytes being written again.
    std::vector<int32_t> owner = std::vector<int32_t>(ASM_FLASH_SIZE, -1);
    std::vector<std::string> writers;              // file:line of each statement that wrote bytes
    int32_t writer = -1;                           // the current statement's, once it writes
    int64_t overlap_start = -1, overlap_end = -1;  // [start, end) being overwritten now
    long overlap_msg = -1;  // its message (an error, or a warning with compat)
    std::string overlap_text, overlap_trace;
};

}  // namespace vmuasm
