// Macros: %macro NAME params ... %end, expanded as text before their lines are assembled.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// %macro NAME a, b ... %end: parameters written %a are replaced only where the body writes
// %a; parameters written bare wherever the body has the whole word.
struct Macro {
    std::string name;
    std::vector<std::string> params;
    std::vector<bool> percent;
    std::vector<std::string> body;
    std::vector<size_t> body_lines;  // line numbers of the body in its file
    std::string file;
    std::string where;
};

// The name and parameters of a "%macro NAME params" line (params separated by commas or
// spaces, each "name" or "%name"); throws an AsmError when they are not names.
Macro parse_macro_header(const std::string& line);

// The body's text for one expansion: parameters replaced (not inside quotes), and every
// label written name% made name%N, N counting the expansions of this pass.
std::string substitute(const std::string& text, const Macro& m,
                       const std::vector<std::string>& args, int id);
