#pragma once
// Starter recipes: the first recipe proposed for this Mac's gear, and the rule
// that gives a new recipe a name no recipe has yet.

#include <string>
#include <string_view>
#include <vector>

namespace quendalkit::StarterRecipes {

// `name` when `existing` does not hold it; otherwise `name`, one space and the
// smallest whole number from 2 upward whose result `existing` does not hold.
// Names are compared exactly: case, spaces and accents count.
std::string uniqueName(std::string_view name, const std::vector<std::string>& existing);

} // namespace quendalkit::StarterRecipes
