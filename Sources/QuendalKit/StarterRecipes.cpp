#include "QuendalKit/StarterRecipes.h"

#include <unordered_set>

namespace quendalkit::StarterRecipes {

std::string uniqueName(std::string_view name, const std::vector<std::string>& existing) {
    std::unordered_set<std::string_view> taken(existing.begin(), existing.end());
    if (!taken.contains(name)) return std::string(name);
    // At most existing.size() candidates can be taken, so this ends by then.
    for (std::size_t n = 2;; ++n) {
        std::string candidate = std::string(name) + " " + std::to_string(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

} // namespace quendalkit::StarterRecipes
