/*
 * Runs the lines of a source file for one pass. run_file keeps macro definitions as text and gives
 * other lines to run_line, which resets the per-line state in Assembler and calls statement to
 * define labels and hand the rest to a macro, a directive or an instruction. A macro call goes
 * through expand back into run_line, so lines nest. An AsmError from a statement is reported in
 * run_line and the pass goes on with the next line, while AsmStop leaves them all.
 */
#include "lines.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "directives.h"
#include "instruction.h"
#include "lex.h"
#include "macro.h"
#include "output.h"
#include "readfile.h"
#include "symbols.h"

namespace vmuasm {

using namespace asmlex;

namespace {

// A source file larger than this is not a program (a device, a stray binary); not read whole.
constexpr size_t MAX_SOURCE_BYTES = 16u << 20;
// The outermost call runs at depth 0, so 32 levels may be open at once and a call inside the 32nd
// is refused.
constexpr int MAX_MACRO_DEPTH = 32;

// Macros nested too deep: thrown from the innermost call, it unwinds every expansion, so a
// macro that calls itself twice costs its depth in lines, not 2^depth, and is reported once,
// where the innermost call was.
struct MacroTooDeep : AsmError {};
// A MacroTooDeep with its place fixed. It owns copies because the substituted line and a.trace are
// gone or restored once expansions unwind, and it is no AsmError, so the handler for those in the
// run_line calls between cannot catch it.
struct Runaway {
    std::string at, msg, text;
    size_t col;
};

void run_line(Assembler& a, const std::string& text, const std::string& path, size_t lineno,
              const char* mark);

// "%macro NAME params", checked against the instructions and the macros known.
Macro macro_header(Assembler& a, const std::string& line, const SourceFile& file, size_t lineno) {
    Macro m = parse_macro_header(line);
    m.file = file.path;
    m.where = file.path + ":" + std::to_string(lineno);
    const std::string key = lower(m.name);
    if (is_mnemonic(key) || is_directive(key)) fail("'%s' is an instruction name", m.name.c_str());
    auto old = a.macros.find(key);
    // Meeting the same definition again at the same file and line, as a second pass does, is
    // accepted; only a definition from another place is a clash.
    if (old != a.macros.end() && old->second.where != m.where)
        fail("macro '%s' already defined at %s", m.name.c_str(), old->second.where.c_str());
    return m;
}

void expand(Assembler& a, const Macro& m, const std::vector<std::string>& args) {
    if (args.size() != m.params.size())
        fail("macro '%s' takes %zu argument%s, given %zu", m.name.c_str(), m.params.size(),
             m.params.size() == 1 ? "" : "s", args.size());
    if (a.macro_depth >= MAX_MACRO_DEPTH) {
        MacroTooDeep e;
        e.msg = "macros nested more than " + std::to_string(MAX_MACRO_DEPTH) +
                " deep (a macro that calls itself?)";
        throw e;
    }
    // Taken after the checks, so a refused call uses up no number. substitute puts it into labels
    // written name%.
    const int id = ++a.expansions;
    if (a.pass == 2) {
        // Lists the call ahead of its body's lines; left to run_line, it would come after them.
        list_line(a, a.loc, *a.raw);
        a.listed = true;
    }
    // Every body line overwrites a.where and points a.raw at a temporary string that dies with
    // that call, so both must be put back before the calling line goes on.
    const std::string saved_trace = a.trace, saved_where = a.where;
    const std::string* saved_raw = a.raw;
    // Replaces the outer trace instead of adding to it, so an error in nested macros names the
    // innermost call only.
    a.trace = " (in macro '" + m.name + "', called at " + a.where + ")";
    auto restore = [&] {
        a.macro_depth--;
        a.trace = saved_trace;
        a.where = saved_where;
        a.raw = saved_raw;
    };
    a.macro_depth++;
    try {
        for (size_t k = 0; k < m.body.size(); k++)
            run_line(a, substitute(m.body[k], m, args, id), m.file, m.body_lines[k], "+ ");
    } catch (...) {
        // Catches everything, since Runaway and AsmStop pass through here as well as AsmError, and
        // the depth must come down for each.
        restore();
        throw;
    }
    restore();
    // Set again because each body line's run_line cleared it; otherwise the call would be listed
    // twice.
    a.listed = true;
}

void statement(Assembler& a, const std::string& line, const SourceFile& file) {
    // Labels "name:" (any number), then "name = expr", a directive or an instruction.
    // The line is walked by index: copying its rest per label would be quadratic.
    auto space = [&](size_t k) {
        return k < line.size() && std::isspace(static_cast<unsigned char>(line[k]));
    };
    // "NAME EQU expr" (a colon after NAME allowed), in any case.
    auto equ_at = [&](size_t k) {
        // The blank or line end after the word keeps a longer word such as "equal" from counting
        // as EQU.
        return k + 3 <= line.size() && lower(line.substr(k, 3)) == "equ" &&
               (k + 3 == line.size() || std::isspace(static_cast<unsigned char>(line[k + 3])));
    };
    size_t at = 0;
    while (true) {
        while (space(at)) at++;
        a.col = at + 1;
        const bool local = at + 1 < line.size() && line[at] == '.' && name_start(line[at + 1]);
        size_t i = local ? at + 1 : at;
        while (i < line.size() && name_char(line[i])) i++;
        size_t j = i;
        while (space(j)) j++;
        // Whatever cannot start a name ends the walk over labels, with at still on it for the
        // dispatch below.
        if (!local && (i == at || !name_start(line[at]))) break;
        const std::string name = line.substr(at, i - at);
        if (j < line.size() && line[j] == ':') {
            size_t e = j + 1;
            while (space(e)) e++;
            // Tested before the label is defined, so that "SIZE: EQU 4" makes an equate and not a
            // label at the current address.
            if (!local && equ_at(e)) {
                a.scan = e + 3;
                define_equate(a, name, trim(line.substr(e + 3)));
                return;
            }
            define_label(a, name);
            at = j + 1;
            continue;
        }
        if (local && equ_at(j)) {
            a.scan = j + 3;
            // Local names are stored with the scope in front: with a.scope "main", ".n equ 4"
            // defines main.n.
            define_equate(a, a.scope + name, trim(line.substr(j + 3)));
            return;
        }
        if (local) {
            // ".name" without a colon is a label when nothing or an instruction follows.
            const std::string next = first_word(line.substr(j));
            // Requiring a known word next lets a misspelt directive such as ".byet 1" reach
            // directive() instead of quietly becoming a label.
            if (is_directive(lower(name)) ||
                !(next.empty() || is_mnemonic(next) || a.macros.count(next) || is_directive(next)))
                break;
            define_label(a, name);
            at = i;
            continue;
        }
        if (j < line.size() && line[j] == '=') {
            a.scan = j + 1;
            define_equate(a, name, trim(line.substr(j + 1)));
            return;
        }
        if (equ_at(j)) {
            a.scan = j + 3;
            define_equate(a, name, trim(line.substr(j + 3)));
            return;
        }
        // A plain word with no colon, '=' or EQU after it is the statement itself; at has not
        // moved past it.
        break;
    }
    while (space(at)) at++;
    if (at >= line.size()) return;
    a.col = a.stmt_col = at + 1;
    // A directive's name ends where its letters do (.include"file"); other words at a space.
    size_t k = at + 1;
    if (line[at] == '.')
        while (k < line.size() && name_char(line[k])) k++;
    else
        while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) k++;
    const std::string word = line.substr(at, k - at);
    const std::string rest = trim(line.substr(k));
    a.scan = k;
    // Looking macros up first hides no instruction, because macro_header refuses instruction
    // names.
    auto m = a.macros.find(lower(word));
    if (m != a.macros.end())
        expand(a, m->second, split_operands(rest));
    else if (word[0] == '.')
        directive(a, word, rest, file);
    else
        instruction(a, lower(word), rest, word);
}

// One line of a file or of a macro's expansion.
void run_line(Assembler& a, const std::string& text, const std::string& path, size_t lineno,
              const char* mark) {
    a.where = path + ":" + std::to_string(lineno);
    // Lines run from inside this one set a.where to their own place, so the reports below use this
    // copy.
    const std::string saved_where = a.where;
    a.line_bytes.clear();
    a.writer = -1;
    a.here = a.loc;
    a.raw = &text;
    a.scan = 0;
    a.col = a.stmt_col = 1;
    a.listed = false;
    const int64_t start = a.loc;
    const bool outer = a.macro_depth == 0;
    const size_t lines_before = a.out.lines.size();
    if (outer) {
        // Reset by outermost lines only, so what a whole expansion writes is recorded against the
        // line holding the call.
        a.line_first = -1;
        a.line_count = 0;
    }
    size_t k = 0;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) k++;
    try {
        if (k == text.size() || text[k] != '*') {  // "*" starts a comment line
            // Only run_file pushes onto a.open, so in an expansion this is the file being run, not
            // the one the macro was defined in.
            const SourceFile* f = a.open.back();
            statement(a, strip_comment(text), *f);
        }
    } catch (const Runaway& r) {
        // Inner levels pass it on untouched, and each expand on the way restores its state; the
        // outermost line reports it once.
        if (!outer) throw;
        report(a, r.at, r.col, r.msg, r.text);
    } catch (const MacroTooDeep& e) {
        // This handler has to stand before the one for AsmError, the base class, which would
        // otherwise report at the innermost level and let every caller carry on expanding.
        Runaway r{saved_where, e.msg + a.trace, text, e.col ? e.col : a.col};
        if (!outer) throw r;
        report(a, r.at, r.col, r.msg, r.text);
    } catch (const AsmError& e) {
        report(a, saved_where, e.col ? e.col : a.col, e.msg + a.trace, text);
    }
    if (a.stop_now) throw AsmStop{};
    // An include's lines are listed themselves, not as the line that includes them.
    if (a.pass == 2 && outer && a.line_first >= 0 && a.out.lines.size() == lines_before)
        a.out.lines.push_back(
            {static_cast<int32_t>(a.line_first), a.line_count, path, static_cast<int32_t>(lineno)});
    // Uses the address from before the statement ran, since a.loc may have moved past the line's
    // bytes by now.
    if (a.pass == 2 && !a.listed) list_line(a, start, mark + text);
    if (++a.pass_lines > a.opt.max_pass_lines) {
        report(a, saved_where, 1,
               "more than " + std::to_string(a.opt.max_pass_lines) +
                   " lines to assemble in one pass (includes or macros repeated without "
                   "end?)",
               text);
        throw AsmStop{};
    }
}

}  // namespace

const SourceFile& load(Assembler& a, const std::string& path) {
    // Looks up the path as spelled, so two spellings of one file are read separately; their key is
    // what shows them to be the same.
    auto it = a.files.find(path);
    if (it != a.files.end()) return it->second;
    // A device, a FIFO or a directory must neither pass as empty text nor be waited on.
    std::string text, why;
    if (!read_file(path, FileKind::Source, &text, &why)) {
        // Saved before anything else can change errno; its value picks the message.
        const int err = errno;
        if (err == EFBIG)
            fail("'%s' is larger than %zu MiB; not a source file", path.c_str(),
                 MAX_SOURCE_BYTES >> 20);
        if (err == ENODEV) fail("'%s' is not a regular file; not a source file", path.c_str());
        fail("cannot %s '%s': %s", err == EISDIR ? "read" : "open", path.c_str(),
             std::strerror(err));
    }
    return add_file(a, path, text);
}

const SourceFile& add_file(Assembler& a, const std::string& path, const std::string& text) {
    SourceFile f;
    f.path = path;
    f.bytes = text.size();
    char real[PATH_MAX];
    // The resolved path, or the path as given when it cannot be resolved, as with source text that
    // is not on disk.
    f.key = realpath(path.c_str(), real) ? real : path;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            // Drops the carriage return of a CRLF line end, so files with either line ending give
            // equal lines.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            f.lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a last line that lacks a newline: "a\nb" and "a\nb\n" both give two lines.
    if (!line.empty()) f.lines.push_back(line);
    a.out.inputs.push_back(path);
    return a.files[path] = f;
}

void run_file(Assembler& a, const SourceFile& f) {
    a.depth++;
    a.open.push_back(&f);
    // Points at m while a definition is open and is null otherwise.
    Macro* defining = nullptr;
    Macro m;
    for (size_t n = 0; n < f.lines.size(); n++) {
        const std::string& text = f.lines[n];
        const std::string w = first_word(text);
        if (defining) {  // a macro's body is kept as text until %end
            if (w == "%end" || w == "%endm" || w == "%endmacro") {
                // Stored only at its end line, so a macro can be called from the next line on, and
                // under the lowered name, so calls match in any case.
                a.macros[lower(m.name)] = m;
                defining = nullptr;
            } else if (w == "%macro") {
                a.where = f.path + ":" + std::to_string(n + 1);
                // The inner header is reported and left out of the body; the outer definition
                // stays open, and the next %end closes it.
                report(a, a.where, 1, "a %macro inside the macro '" + m.name + "'", text);
            } else {
                m.body.push_back(text);
                m.body_lines.push_back(n + 1);
            }
            if (a.pass == 2) list_text(a, text);
            continue;
        }
        if (w == "%macro") {
            a.where = f.path + ":" + std::to_string(n + 1);
            try {
                // Header lines never reach run_line, so their errors have to be caught and
                // reported here.
                m = macro_header(a, text, f, n + 1);
                defining = &m;
            } catch (const AsmError& e) {
                report(a, a.where, 1, e.msg, text);
            }
            if (a.pass == 2) list_text(a, text);
            continue;
        }
        if (w == "%end" || w == "%endm" || w == "%endmacro") {
            a.where = f.path + ":" + std::to_string(n + 1);
            report(a, a.where, 1, "%end without a %macro", text);
            continue;
        }
        run_line(a, text, f.path, n + 1, "");
    }
    if (defining) {
        // Reported at the header's line. The unfinished macro was never stored in a.macros.
        report(a, m.where, 1, "macro '" + m.name + "' has no %end before the end of the file", "");
    }
    a.open.pop_back();
    a.depth--;
}

}  // namespace vmuasm
