/*
 * Looks up and edits the remembered venue state in memory; nothing here saves it, so callers do
 * that afterwards. Lookups scan the lists in order and return pointers into them, valid only until
 * that list changes. The pending lists are optional, and the drop methods keep one rule: a list
 * that becomes empty is reset.
 */
#include "QuendalKit/Vennick/VennickState.h"

#include "Support/Unicode.h"

#include <algorithm>

namespace quendalkit {

void VennickState::prepareMilestones() {
    if (milestones) return;
    milestones =
        MilestoneProgress::starting(static_cast<std::int64_t>(takes.size()), static_cast<std::int64_t>(shared.size()));
}

const TakeRecord* VennickState::take(std::string_view vennickId) const {
    // Canonical comparison lets two Unicode spellings of one id match, such as a composed é and e
    // with a combining accent.
    for (const auto& t : takes)
        if (support::unicode::canonicallyEqual(t.vennickId, vennickId)) return &t;
    return nullptr;
}

const TakeRecord* VennickState::takeForRecipe(const UUID& recipe) const {
    for (const auto& t : takes)
        if (t.recipeID == recipe) return &t;
    return nullptr;
}

const SharedRecord* VennickState::sharedRecordForRecipe(const UUID& recipe) const {
    // A record without a recipe never matches, since an empty optional equals no UUID.
    for (const auto& s : shared)
        if (s.recipeID == recipe && s.state != "removed") return &s;
    return nullptr;
}

bool VennickState::hasPublicSetup() const {
    for (const auto& s : shared)
        if (s.isPublic()) return true;
    return false;
}

void VennickState::dropPendingShare(const UUID& id) {
    if (!pendingShares) return;
    std::erase_if(*pendingShares, [&](const PendingShare& p) { return p.id == id; });
    if (pendingShares->empty()) pendingShares.reset();
}

void VennickState::holdPending(std::optional<std::vector<UUID>>& pending, const UUID& id) {
    auto held = pending.value_or(std::vector<UUID>{});
    // An id already held is not added twice, and the order of first holding stays.
    if (std::find(held.begin(), held.end(), id) == held.end()) held.push_back(id);
    pending = std::move(held);
}

void VennickState::dropPending(std::optional<std::vector<UUID>>& pending, const UUID& id) {
    if (!pending) return;
    std::erase(*pending, id);
    if (pending->empty()) pending.reset();
}

} // namespace quendalkit
