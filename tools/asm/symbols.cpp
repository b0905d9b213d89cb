#include "symbols.h"

#include <algorithm>

#include "cpu.h"
#include "expr.h"
#include "instruction.h"
#include "lex.h"
#include "output.h"
#include "suggest.h"

namespace vmuasm {

using namespace asmlex;

namespace {

// The symbol a name stands for: as written, else the one name that differs only in letter
// case (several such of one value count as one). Null when there is none.
const std::pair<const std::string, Symbol>* find_symbol(Assembler& a, const std::string& name) {
    auto it = a.symbols.find(name);
    if (it != a.symbols.end()) return &*it;
    auto f = a.folded.find(lower(name));
    if (f == a.folded.end()) return nullptr;
    const std::pair<const std::string, Symbol>* first = &*a.symbols.find(f->second[0]);
    for (size_t k = 1; k < f->second.size(); k++) {
        const Symbol& o = a.symbols.find(f->second[k])->second;
        if (!o.known || !first->second.known || o.value != first->second.value)
            fail("'%s' could be '%s' or '%s' (names that differ only in letter case)", name.c_str(),
                 f->second[0].c_str(), f->second[k].c_str());
    }
    return first;
}

// "; did you mean 'x'?" among the names known; it walks them all, so not when quiet.
std::string symbol_hint(Assembler& a, const std::string& name) {
    if (a.quiet) return "";
    std::vector<std::string> v;
    for (const auto& s : a.symbols) v.push_back(s.first);
    return did_you_mean(name, v);
}

void check_name(const std::string& name) {
    if (name.empty() || !name_start(name[0])) fail("bad name '%s'", name.c_str());
    for (char c : name)
        if (!name_char(c)) fail("bad name '%s'", name.c_str());
    if (register_address(name.c_str()) >= 0) fail("'%s' is a register name", name.c_str());
    if (is_mnemonic(lower(name))) fail("'%s' is an instruction name", name.c_str());
}

}  // namespace

Value lookup(Assembler& a, const std::string& written) {
    const bool local = written[0] == '.';
    const std::string name = local ? a.scope + written : written;
    const auto* sym = find_symbol(a, name);
    if (sym && sym->first != name && a.pass == 2 && register_address(name.c_str()) < 0) {
        const std::string key = written + ">" + sym->first;
        if (!a.case_warned[key]) {
            a.case_warned[key] = true;
            warn(a, "'" + written + "' taken as '" + sym->first + "' (letter case differs)");
        }
    }
    if (sym && sym->second.known) return Value{sym->second.value, true};
    if (!sym && !local) {
        const int r = register_address(name.c_str());
        if (r >= 0) return Value{r, true};
    }
    if (a.missing.empty()) a.missing = sym ? sym->first : name;
    if (a.pass == 2) {
        if (sym) {
            auto c = a.cycles.find(sym->first);
            if (c != a.cycles.end()) fail("circular definition: %s", c->second.c_str());
            fail("the value of '%s' cannot be worked out (a circular definition?)",
                 written.c_str());
        }
        if (local && a.scope.empty())
            fail("unknown local label '%s' (no global label before it)", written.c_str());
        if (local)
            fail("unknown local label '%s' (under '%s')%s", written.c_str(), a.scope.c_str(),
                 symbol_hint(a, name).c_str());
        fail("unknown name '%s'%s", written.c_str(), symbol_hint(a, name).c_str());
    }
    return Value{0, false};
}

void define(Assembler& a, const std::string& name, Value v, bool equate) {
    const int reg = equate && name[0] != '.' ? register_address(name.c_str()) : -1;
    if (reg < 0) check_name(name[0] == '.' ? name.substr(1) : name);
    if (reg >= 0 && v.known && v.v != reg && a.pass == 2)
        warn(a, "'" + name + "' is the register at " + num(reg) + "; this source makes it " +
                    num(v.v) + ", which it means wherever the name stands");
    Symbol& s = a.symbols[name];
    if (a.pass == 1) {
        // An equate given again the value it has (two include files of the same names)
        // is harmless; anything else defined twice is an error.
        const bool same = equate && s.equate && s.known && v.known && s.value == v.v;
        if (same) return;
        if (!s.where.empty())
            fail("duplicate label '%s' (first defined at %s)", name.c_str(), s.where.c_str());
        s.where = a.where;
        s.equate = equate;
        a.folded[lower(name)].push_back(name);
    }
    s.value = v.v;
    s.known = v.known;
}

void define_label(Assembler& a, const std::string& written) {
    if (written[0] == '.') {
        define(a, a.scope + written, Value{a.loc, true});
        return;
    }
    define(a, written, Value{a.loc, true});
    if (written.find('%') == std::string::npos) a.scope = written;
}

void define_equate(Assembler& a, const std::string& name, const std::string& text) {
    const size_t at = a.col;  // the name's, for what define says
    const Value v = eval(a, text);
    a.col = at;
    define(a, name, v, true);
    if (a.pass == 1 && !v.known)
        a.pending.push_back(PendingEquate{name, text, a.here, a.where, a.scope});
}

// Equates that lean on names defined further on, worked out once the first pass has fixed
// every label: each is evaluated again only when a name it waits for has been worked out,
// depth first with an explicit stack, so a chain of N costs N steps, not N passes. What
// stays unknown (a circle, an unknown name) is reported by the second pass.
void resolve_equates(Assembler& a) {
    std::map<std::string, size_t> index;
    for (size_t k = 0; k < a.pending.size(); k++) index[a.pending[k].name] = k;
    enum : char { Fresh, Waiting, Done };
    std::vector<char> state(a.pending.size(), Fresh);
    for (size_t first = 0; first < a.pending.size(); first++) {
        if (state[first] != Fresh) continue;
        std::vector<size_t> stack{first};
        while (!stack.empty()) {
            const size_t k = stack.back();
            const PendingEquate& e = a.pending[k];
            state[k] = Waiting;
            a.missing.clear();
            a.here = e.here;
            a.where = e.where;
            a.scope = e.scope;
            a.raw = nullptr;
            Value v{0, false};
            try {
                v = eval(a, e.text);
            } catch (const AsmError&) {
            }
            if (v.known) {
                Symbol& s = a.symbols[e.name];
                s.value = v.v;
                s.known = true;
            }
            const auto dep = index.find(a.missing);
            if (!v.known && dep != index.end() && state[dep->second] == Waiting) {
                // A circle: from the equate waited for, up the stack to this one.
                const auto from = std::find(stack.begin(), stack.end(), dep->second);
                std::string chain;
                for (auto m = from; m != stack.end(); ++m) chain += a.pending[*m].name + " -> ";
                chain += a.pending[dep->second].name;
                for (auto m = from; m != stack.end(); ++m) a.cycles[a.pending[*m].name] = chain;
            }
            if (v.known || dep == index.end() || state[dep->second] != Fresh) {
                state[k] = Done;
                stack.pop_back();
            } else {
                stack.push_back(dep->second);
            }
        }
    }
    a.missing.clear();
}

void define_options(Assembler& a) {
    a.where = "-D";
    for (const auto& d : a.opt.defines) {
        try {
            define(a, d.first, Value{d.second, true}, true);
        } catch (const AsmError& e) {
            a.out.errors.push_back("vmu-asm: error: -D " + d.first + ": " + e.msg);
            a.out.contexts.push_back("");
        }
    }
}

}  // namespace vmuasm
