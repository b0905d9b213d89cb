// Two-pass assembler for the handheld's CPU: source text in, raw flash image out.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The loader refuses images shorter than this; the output is padded up to it.
constexpr int ASM_MIN_IMAGE = 1152;
// Lines one pass may walk, includes and macros counted at every use (nesting multiplies): eight
// times the lines of a full flash of one byte a line, about a second to reach.
constexpr int64_t ASM_MAX_PASS_LINES = int64_t{1} << 20;
// Flash addresses the image may use (data); code must stay in the first 64 KiB.
constexpr int ASM_FLASH_SIZE = 0x20000;

struct AsmOptions {
    std::vector<std::string> include_dirs;  // -I: searched after the including file's folder
    // The image is padded with zeros up to this many bytes (--pad); 0 leaves it as written.
    int pad = ASM_MIN_IMAGE;
    // Old community builds (--compat): a byte written again takes the later value, and a call
    // or jump out of its 4 KiB page keeps its low 12 bits; each is a warning, not an error.
    bool compat = false;
    // -D NAME=VALUE: equates defined before the first line.
    std::vector<std::pair<std::string, int64_t>> defines = {};
    // Past this, the run stops with an error (the fuzz targets set less, to go faster).
    int64_t max_pass_lines = ASM_MAX_PASS_LINES;
};

// A source line that assembled bytes, outside any macro's body: a macro's call is one line.
struct AsmLine {
    int32_t addr;   // its first byte
    int32_t bytes;  // how many it wrote
    std::string file;
    int32_t line;
};

struct AsmResult {
    bool ok = false;
    std::vector<uint8_t> image;       // address 0 up to the highest byte written, zero padded
    std::string listing;              // address, bytes and source of every line
    std::vector<std::string> errors;  // "file:line:column: error: reason", in source order
    // For each error, its source line and a caret under the column ("" when it has none).
    std::vector<std::string> contexts;
    std::vector<std::string> warnings;       // "file:line:column: warning: what"
    std::map<std::string, int32_t> symbols;  // labels and equates after the last pass
    std::set<std::string> labels;            // those of the symbols that are labels
    std::vector<std::string> inputs;         // every file read, the source first
    std::vector<AsmLine> lines;              // in source order
};

// Assembles the file at path; .include names are taken relative to the including file.
AsmResult assemble_file(const std::string& path, const AsmOptions& opt = {});
// Assembles text as if it were read from a file called name (includes resolve beside it).
AsmResult assemble_text(const std::string& text, const std::string& name = "<source>",
                        const AsmOptions& opt = {});
