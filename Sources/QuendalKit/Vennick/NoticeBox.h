#pragma once
// The venue notices kept in the venue state: merging fetched notices in, the ones worth
// showing, dismissing, and whether a removed setup can be put back on this Mac. Pure functions.

#include <set>
#include <string_view>
#include <vector>

#include "QuendalKit/Vennick/VennickState.h"

namespace quendalkit::NoticeBox {

// Each incoming notice once (by id); an update replaces stored updates of the same setup up to
// its version; stored removed notices always stay.
void merge(const std::vector<ShelfNotice>& notices, std::vector<StoredNotice>& stored, Date now);
// Removed notices, and updates of setups whose recipe still exists.
std::vector<ShelfNotice> visible(const std::vector<StoredNotice>& stored, const std::vector<TakeRecord>& takes,
                                 const std::set<UUID>& recipeIDs);
void dismiss(std::string_view id, std::vector<StoredNotice>& stored);
// A removed notice whose first take record has an existing recipe and something to put back.
bool canPutBack(const ShelfNotice& notice, const std::vector<TakeRecord>& takes, const std::set<UUID>& recipeIDs);

} // namespace quendalkit::NoticeBox
