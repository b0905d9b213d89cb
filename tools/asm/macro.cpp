/*
 * Does the text work of macros. parse_macro_header fills the name and parameters of a Macro,
 * run_file adds the body, and substitute turns one body line into source text for one call, which
 * is then assembled like any other line. params and percent run in parallel by index, and percent
 * decides whether a bare word may stand for the parameter.
 */
#include "macro.h"

#include "lex.h"

using namespace asmlex;

Macro parse_macro_header(const std::string& line) {
    std::string t = trim(strip_comment(line));
    // Six is the length of "%macro"; run_file has already checked that the line's first word is
    // exactly that.
    t = trim(t.substr(6));  // past %macro
    size_t k = 0;
    while (k < t.size() && name_char(t[k])) k++;
    Macro m;
    m.name = t.substr(0, k);
    if (m.name.empty() || !name_start(m.name[0]) || m.name.find('%') != std::string::npos)
        fail("%%macro needs a name");
    for (std::string p : words(t.substr(k))) {
        // p[0] exists because words never returns an empty piece.
        const bool pc = p[0] == '%';
        if (pc) p = p.substr(1);
        if (p.empty() || !name_start(p[0]) || p.find('%') != std::string::npos ||
            p.find('.') != std::string::npos)
            fail("bad macro parameter '%s'", (pc ? "%" + p : p).c_str());
        for (const std::string& q : m.params)
            if (q == p) fail("macro parameter '%s' given twice", p.c_str());
        m.params.push_back(p);
        m.percent.push_back(pc);
    }
    return m;
}

// The body's text for one expansion: parameters replaced (not inside quotes), and every
// label written name% made name%N, N counting the expansions of this pass.
std::string substitute(const std::string& text, const Macro& m,
                       const std::vector<std::string>& args, int id) {
    std::string r;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            size_t e = skip_quoted(text, i);
            // An unclosed quote is copied to the end of the line as it stands, leaving the error
            // to whoever parses the result.
            if (e == std::string::npos) e = text.size();
            r += text.substr(i, e - i);
            i = e;
            continue;
        }
        // A word counts only from its beginning, so a parameter x leaves the x in 0x1f alone.
        const bool before = i > 0 && name_char(text[i - 1]);
        const bool pc = c == '%' && i + 1 < text.size() && name_start(text[i + 1]);
        if (!before && (name_start(c) || pc)) {
            size_t e = i + 1;
            while (e < text.size() && name_char(text[e]) && text[e] != '%') e++;
            const std::string word = text.substr(pc ? i + 1 : i, e - (pc ? i + 1 : i));
            bool done = false;
            for (size_t k = 0; k < m.params.size() && !done; k++) {
                // A parameter declared %n matches only %n in the body; one declared n matches both
                // n and %n.
                if (word != m.params[k] || (m.percent[k] && !pc)) continue;
                // The character at e can only be '%' here, so "a%" stays a unique label even when
                // a is a parameter.
                if (e < text.size() && name_char(text[e])) continue;
                // The argument is not scanned again, so one that happens to spell another
                // parameter's name is left as it is. expand has checked that args and params have
                // equal length.
                r += args[k];
                done = true;
            }
            if (done) {
                i = e;
                continue;
            }
            if (!pc && e < text.size() && text[e] == '%' &&
                (e + 1 >= text.size() || !name_char(text[e + 1]))) {
                // In expansion 7 "loop%" becomes "loop%7", at the definition and at each use
                // alike, so repeated calls do not clash.
                r += word + "%" + std::to_string(id);  // name%: unique to this expansion
                i = e + 1;
                continue;
            }
            r += text.substr(i, e - i);
            i = e;
            continue;
        }
        r += c;
        i++;
    }
    return r;
}
