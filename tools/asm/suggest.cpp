/*
 * Picks the known word that takes the fewest edits to reach from a misspelt one. did_you_mean sets
 * a limit from the word's length, and distance fills an edit table of which only three rows are
 * kept.
 */
#include "suggest.h"

#include <algorithm>

#include "lex.h"

namespace vmuasm {

using asmlex::lower;

namespace {

// Edits (insert, delete, change a letter, swap two) between a and b, letter case ignored;
// stops counting past limit.
size_t distance(const std::string& a, const std::string& b, size_t limit) {
    const std::string x = lower(a), y = lower(b);
    // The difference in length is the least number of edits possible, so the table can be skipped.
    if ((x.size() > y.size() ? x.size() - y.size() : y.size() - x.size()) > limit) return limit + 1;
    std::vector<size_t> prev2(y.size() + 1), prev(y.size() + 1), cur(y.size() + 1);
    for (size_t j = 0; j <= y.size(); j++) prev[j] = j;
    for (size_t i = 1; i <= x.size(); i++) {
        cur[0] = i;
        for (size_t j = 1; j <= y.size(); j++) {
            size_t d = std::min(prev[j] + 1, cur[j - 1] + 1);
            d = std::min(d, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1));
            // Swapped neighbours cost one edit, not two: "mvo" is 1 from "mov".
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d = std::min(d, prev2[j - 2] + 1);
            cur[j] = d;
        }
        // The finished row becomes prev, the one before it prev2, and the oldest is overwritten
        // next.
        prev2.swap(prev);
        prev.swap(cur);
    }
    return prev[y.size()];
}

}  // namespace

std::string did_you_mean(const std::string& word, const std::vector<std::string>& known) {
    // Three letters allow one edit, seven allow two.
    const size_t limit = std::max<size_t>(1, word.size() / 3);
    size_t best = limit + 1;
    std::string pick;
    for (const std::string& k : known) {
        if (k == word) continue;
        const size_t d = distance(word, k, limit);
        // Ties go to the word that sorts first, so the order of known does not matter. While pick
        // is empty nothing sorts before it, so a distance of limit + 1 is not taken.
        if (d < best || (d == best && k < pick)) {
            best = d;
            pick = k;
        }
    }
    return pick.empty() ? "" : "; did you mean '" + pick + "'?";
}

}  // namespace vmuasm
