// Two passes over the source: the first fixes every address (instruction lengths depend only
// on the operand syntax), the second evaluates operands and writes the bytes. The parts are
// named in assembler.h.
#include "asm.h"

#include <string>
#include <utility>
#include <vector>

#include "assembler.h"
#include "flashlayout.h"
#include "lex.h"
#include "lines.h"
#include "output.h"
#include "symbols.h"

namespace vmuasm {

using namespace asmlex;

namespace {

constexpr int BARE_LIMIT =
    flashfs::FS_START;  // the loader takes larger images as whole flash dumps

void run_pass(Assembler& a, int n, const SourceFile& main) {
    a.pass = n;
    a.loc = 0;
    a.depth = 0;
    a.pass_lines = 0;
    a.include_bytes = 0;
    a.scope.clear();
    a.macros = a.predefined;
    a.expansions = 0;
    run_file(a, main);
    a.raw = nullptr;
}

AsmResult run(Assembler& a, const SourceFile& main) {
    try {
        define_options(a);
        if (!a.out.errors.empty()) return std::move(a.out);
        a.first_walk = true;
        run_pass(a, 1, main);
        a.first_walk = false;
        // A macro called before its definition: the first pass knew the call as nothing
        // and so got its addresses wrong; it runs again knowing every macro.
        bool late = false;
        for (const std::string& w : a.unknown_words) late = late || a.macros.count(w);
        if (late) {
            a.predefined = a.macros;
            a.symbols.clear();
            a.folded.clear();
            a.pending.clear();
            a.unknown_words.clear();
            std::vector<std::string> read = std::move(a.out.inputs);
            a.out = AsmResult{};
            a.out.inputs = std::move(read);
            a.quiet = false;
            define_options(a);
            run_pass(a, 1, main);
        } else if (a.quiet) {
            a.quiet = false;
            a.out.errors.push_back("vmu-asm: error: stopped after " + std::to_string(MAX_ERRORS) +
                                   " errors");
            a.out.contexts.push_back("");
        }
        if (!a.out.errors.empty()) return std::move(a.out);
        resolve_equates(a);
        run_pass(a, 2, main);
        end_overlap(a);
    } catch (const AsmStop&) {
    }
    if (!a.out.errors.empty()) return std::move(a.out);
    const int64_t size = a.top < a.opt.pad ? a.opt.pad : a.top;
    if (size >= BARE_LIMIT)
        a.out.warnings.push_back(main.path + ": warning: image of " + std::to_string(size) +
                                 " bytes reaches $1e200: the loader takes it as a whole flash "
                                 "dump, not a bare game");
    a.out.image.assign(a.mem.begin(), a.mem.begin() + size);
    for (const auto& s : a.symbols) {
        a.out.symbols[s.first] = static_cast<int32_t>(s.second.value);
        if (!s.second.equate) a.out.labels.insert(s.first);
    }
    list_symbols(a);
    a.out.ok = true;
    return std::move(a.out);
}

}  // namespace
}  // namespace vmuasm

AsmResult assemble_text(const std::string& text, const std::string& name, const AsmOptions& opt) {
    vmuasm::Assembler a;
    a.opt = opt;
    const vmuasm::SourceFile& f = vmuasm::add_file(a, name, text);
    return vmuasm::run(a, f);
}

AsmResult assemble_file(const std::string& path, const AsmOptions& opt) {
    vmuasm::Assembler a;
    a.opt = opt;
    try {
        const vmuasm::SourceFile& f = vmuasm::load(a, path);
        return vmuasm::run(a, f);
    } catch (const asmlex::AsmError& e) {
        AsmResult r;
        r.errors.push_back(path + ": error: " + e.msg);
        r.contexts.push_back("");
        return r;
    }
}
