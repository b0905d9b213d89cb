// "Did you mean": the nearest known word to a misspelt one, for the messages.
#pragma once

#include <string>
#include <vector>

namespace vmuasm {

// "; did you mean 'x'?" for the nearest of known (a third of the word's letters may differ,
// at least one), or "" when none is near.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& known);

}  // namespace vmuasm
