/*
 * Finds a recipe's venue records by linear search and swaps in the venue's calls.
 */
#include "Quendal/Recipes/VenueState.h"

#include <utility>

namespace recipesapp {

std::optional<ShelfState> shelfState(std::string_view raw) { return support::fromRawValue<ShelfState>(raw); }

std::optional<TakeRecord> VenueRecords::take(const UUID& recipe) const {
    for (const auto& t : takes)
        if (t.recipeID == recipe) return t;
    return std::nullopt;
}

std::optional<SharedRecord> VenueRecords::sharedRecord(const UUID& recipe) const {
    // A state text unknown to ShelfState still matches, since only the removed value is passed
    // over.
    for (const auto& s : shared)
        if (s.recipeID == recipe && s.state != support::rawValue(ShelfState::removed)) return s;
    return std::nullopt;
}

void VenueState::install(Calls calls) {
    calls_ = std::move(calls);
    // Emitted after the move, so observers read the new calls.
    objectChanged.emit();
}

} // namespace recipesapp
