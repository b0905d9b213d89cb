// vmu-asm: assembles one source file into a game image the emulator loads.
//   vmu-asm [-o out.vms] [-l listing] [--sym FILE] [-M FILE] [-I dir]... [-D NAME=VALUE]...
//           [--pad N|none] [--compat] source.s
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asm.h"
#include "atomicfile.h"

#ifndef VMU_VERSION
// Used only when the build does not define a version itself.
#define VMU_VERSION "0"
#endif

namespace {

// Printed to stdout with status 0 when asked for by --help, and to stderr with status 1 by usage()
// after a mistake.
constexpr const char* USAGE =
    "usage: vmu-asm [-o out.vms] [-l listing] [--sym FILE] [-M FILE] [-I dir]...\n"
    "               [-D NAME[=VALUE]]... [--pad N|none] [--compat] source.s\n"
    "  -o FILE        the image (default: the source's name with .vms)\n"
    "  -l FILE        a listing: address, bytes and source of every line, then the symbols\n"
    "  --sym FILE     the symbols alone, for debuggers: 'VVVVV  label|equ  NAME' a line\n"
    "  -M FILE        a make rule: the image depends on every file the source read\n"
    "  -I DIR         a folder for includes and pictures (any number)\n"
    "  -D NAME=VALUE  an equate before the first line (VALUE 1 when left out)\n"
    "  --pad N|none   pad the image with zeros to N bytes (default 1152, the loader's least)\n"
    "  --compat       old community builds: a byte written again keeps the later value, and a\n"
    "                 call or jump out of its 4 KiB page keeps its low 12 bits (warnings)\n"
    "  --version      the version\n";

// Returns the exit status, so that main can print the text and leave in one statement.
int usage() {
    std::fputs(USAGE, stderr);
    return 1;
}

// Replaces path with data as a whole (never a torn file); reports and returns false on failure.
bool write_file(const std::string& path, const void* data, size_t n) {
    std::string why;
    if (write_file_atomic(path, data, n, &why)) return true;
    std::fprintf(stderr, "vmu-asm: error: cannot write %s\n", why.c_str());
    return false;
}

// source.s -> source.vms, beside the source.
std::string default_output(const std::string& src) {
    const size_t slash = src.rfind('/');
    const size_t dot = src.rfind('.');
    // A dot counts only after the last slash: "src/game.s" gives "src/game.vms", while "v1.2/game"
    // has no extension and gives "v1.2/game.vms".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return src.substr(0, dot) + ".vms";
    return src + ".vms";
}

// A number as the assembler writes it: $1f, 0x1f, %101, 31, or negative.
bool parse_value(const std::string& s, int64_t* out) {
    std::string t = s;
    bool neg = false;
    // The sign is taken off before the base prefix, so -$10 is read as -16.
    if (!t.empty() && t[0] == '-') {
        neg = true;
        t = t.substr(1);
    }
    int base = 10;
    if (!t.empty() && t[0] == '$') {
        base = 16;
        t = t.substr(1);
    } else if (!t.empty() && t[0] == '%') {
        base = 2;
        t = t.substr(1);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        // The size test leaves a bare "0x" to the decimal branch, where strtoull stops at the x
        // and the value is refused.
        base = 16;
        t = t.substr(2);
    }
    // Refuses a sign or prefix with nothing after it, and more than 16 digits in any base; the
    // largest binary value is therefore 65535.
    if (t.empty() || t.size() > 16) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(t.c_str(), &end, base);
    // A character left over at end means the text was not wholly a number. The bound applies to
    // the magnitude, so results lie between -4294967295 and 4294967295.
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// Make's words: a blank or a '#' escaped, '$' doubled.
std::string make_word(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '#' || c == '\\') r += '\\';
        if (c == '$') r += '$';
        r += c;
    }
    return r;
}

// "OUT: SRC DEP...", then an empty rule for each dependency so a file that goes away does
// not stop the next make.
std::string depend_rule(const std::string& out, const std::vector<std::string>& inputs) {
    std::string r = make_word(out) + ":";
    for (const std::string& f : inputs) r += " \\\n  " + make_word(f);
    r += "\n";
    // Starts at the second input, leaving the first, the source itself, without an empty rule: if
    // it is missing, make should still stop.
    for (size_t k = 1; k < inputs.size(); k++) r += "\n" + make_word(inputs[k]) + ":\n";
    return r;
}

// Builds the symbol file in two parts: a row for each symbol, then a row for each source line that
// wrote bytes. The columns are fixed text, so programs reading the file depend on these formats.
std::string symbol_file(const AsmResult& r) {
    std::string s = "; vmu-asm symbols\n";
    char buf[32];
    for (const auto& e : r.symbols) {
        // The cast shows a negative equate as its 32-bit pattern, -1 as ffffffff; the width of 5
        // is a minimum, so such values are not cut.
        std::snprintf(buf, sizeof buf, "%05llx  ", (long long)(uint32_t)e.second);
        s += buf;
        // A symbol not found in r.labels is an equate. Both words are padded to seven characters
        // to keep the names in one column.
        s += r.labels.count(e.first) ? "label  " : "equ    ";
        s += e.first + "\n";
    }
    for (const AsmLine& l : r.lines) {
        // Gives rows such as "00200  line   3 game.s:12": address in hex, number of bytes in
        // decimal, then the place in the source.
        std::snprintf(buf, sizeof buf, "%05x  line   %d ", static_cast<unsigned>(l.addr), l.bytes);
        s += buf + l.file + ":" + std::to_string(l.line) + "\n";
    }
    return s;
}

}  // namespace

// Reads the whole command line before touching a file, assembles, prints the messages and only
// then writes. The status is 1 for a usage mistake, an assembly error or a failed write, and 0
// otherwise.
int main(int argc, char** argv) {
    std::string out, listing, src, syms, deps;
    AsmOptions opt;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "-o" || a == "-l" || a == "-I" || a == "-D" || a == "-M" || a == "--sym" ||
            a == "--pad") {
            // An empty value is refused like a missing one, because an empty path later means that
            // the output was not asked for. Any other next argument is taken as the value, even
            // one beginning with '-'.
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "vmu-asm: %s needs a %s\n", a.c_str(),
                             a == "-I"      ? "folder name"
                             : a == "-D"    ? "NAME=VALUE"
                             : a == "--pad" ? "size or none"
                                            : "file name");
                return usage();
            }
            const std::string v = argv[++i];
            if (a == "-I") {
                opt.include_dirs.push_back(v);
            } else if (a == "-D") {
                const size_t eq = v.find('=');
                // Stays 1 when there is no '=': "-D DEBUG" defines DEBUG as 1, and "-D SIZE=$20"
                // defines SIZE as 32.
                int64_t value = 1;
                if (eq != std::string::npos && !parse_value(v.substr(eq + 1), &value)) {
                    std::fprintf(stderr, "vmu-asm: -D %s: '%s' is not a number\n", v.c_str(),
                                 v.substr(eq + 1).c_str());
                    return usage();
                }
                opt.defines.emplace_back(v.substr(0, eq), value);
            } else if (a == "--pad") {
                int64_t n = 0;
                if (v == "none") {
                    // The same setting that --pad 0 gives.
                    opt.pad = 0;
                } else if (parse_value(v, &n) && n >= 0 && n <= ASM_FLASH_SIZE) {
                    // The cast loses nothing, as n was just checked to lie between 0 and
                    // ASM_FLASH_SIZE.
                    opt.pad = static_cast<int>(n);
                } else {
                    std::fprintf(stderr, "vmu-asm: --pad takes a size from 0 to %d or none\n",
                                 ASM_FLASH_SIZE);
                    return usage();
                }
            } else {
                (a == "-o" ? out : a == "-l" ? listing : a == "-M" ? deps : syms) = v;
            }
        } else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
            // The joined form, -Idir, is accepted for this option only; the others need their
            // value as a separate argument.
            opt.include_dirs.push_back(a.substr(2));
        } else if (a == "--compat") {
            opt.compat = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            // Leaves at once, so arguments after --help or --version are not looked at and no
            // source is needed.
            return 0;
        } else if (a == "--version") {
            std::printf("vmu-asm %s\n", VMU_VERSION);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends up here too, so it cannot be used to name standard input.
            std::fprintf(stderr, "vmu-asm: unknown option '%s'\n", a.c_str());
            return usage();
        } else if (src.empty()) {
            src = a;
        } else {
            std::fprintf(stderr, "vmu-asm: more than one source file given\n");
            return usage();
        }
    }
    if (src.empty()) return usage();
    if (out.empty()) out = default_output(src);

    const AsmResult r = assemble_file(src, opt);
    // contexts runs parallel to errors by index, and the size test allows it to be shorter.
    for (size_t k = 0; k < r.errors.size(); k++) {
        std::fprintf(stderr, "%s\n", r.errors[k].c_str());
        if (k < r.contexts.size() && !r.contexts[k].empty())
            std::fprintf(stderr, "%s\n", r.contexts[k].c_str());
    }
    for (const std::string& w : r.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    // Warnings have been printed by now even for a failed run, but no output is created or
    // replaced unless assembly succeeded.
    if (!r.ok) return 1;

    // A write that fails takes back the outputs written before it: all or none.
    std::vector<std::string> written;
    auto put = [&](const std::string& path, const std::string& data) {
        // An empty path stands for an option that was not given and counts as success, so the
        // chain of calls below goes on.
        if (path.empty()) return true;
        if (!write_file(path, data.data(), data.size())) {
            for (const std::string& w : written) std::remove(w.c_str());
            return false;
        }
        written.push_back(path);
        return true;
    };
    // The image goes first and directly through write_file: there is nothing earlier to take back
    // if it fails.
    if (!write_file(out, r.image.data(), r.image.size())) return 1;
    written.push_back(out);
    // The || chain stops at the first failure, so later files are not attempted. The symbol and
    // dependency texts are built even when their path is empty; put then ignores them.
    if (!put(listing, r.listing) || !put(syms, symbol_file(r)) ||
        !put(deps, depend_rule(out, r.inputs)))
        return 1;
    return 0;
}
