// The recipe store's automatic switching by connected gear: the candidate, the decision, the
// question to the user and its answer, and the recipes ranked by gear.
#include "QuendalKit/Recipes/RecipeStore.h"

#include "QuendalKit/Recipes/RecipeStoreParts.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace quendalkit {

// ---- Automatic switching ----

std::optional<Recipe> RecipeStore::autoApplyCandidate(const std::vector<DeviceSignature>& connected) const {
    // Points into the stored list, which the loop leaves untouched; the caller gets a copy.
    const Recipe* best = nullptr;
    for (const auto& r : recipes_.get()) {
        if (!r.autoApply || !r.isComplete(connected)) continue;
        // A later recipe wins only with strictly more devices.
        if (!best || r.devices.size() > best->devices.size()) best = &r;
    }
    // The active recipe takes part in the contest and is ruled out only here. If it wins, there is
    // no candidate, even when another recipe fits equally well.
    if (!best || activeID_.get() == best->id) return std::nullopt;
    return *best;
}

// Finds the parts whose settings in use a switch would lose. With unadded parts a and b, a leaving
// recipe that holds b, a protected part c and a candidate that holds only a and c, the result is a
// and c.
PartKeys RecipeStore::draftSectionsOverwritten(const Recipe& candidate, const Recipe& leaving) {
    PartKeys keys;
    if (unaddedParts) {
        for (const auto& key : storeparts::call(unaddedParts))
            if (!leaving.sections.contains(key)) keys.insert(key);
    }
    // Protected parts skip the check against the leaving recipe, so they count even when it holds
    // them.
    if (protectedStartupParts) {
        PartKeys protectedParts = storeparts::call(protectedStartupParts);
        keys.insert(protectedParts.begin(), protectedParts.end());
    }
    // Only a part the candidate would replace is lost by switching.
    std::erase_if(keys, [&](const std::string& key) { return !candidate.sections.contains(key); });
    return keys;
}

// Only works out the answer; considerAutoSwitch publishes the question or applies the recipe.
AutoSwitchDecision RecipeStore::autoSwitchDecision(const std::vector<DeviceSignature>& connected) {
    auto candidate = autoApplyCandidate(connected);
    if (!candidate) return {AutoSwitchDecision::None{}};
    auto current = active();
    // With no active recipe there is nothing to compare the draft with, so the switch needs no
    // question.
    if (!current) return {AutoSwitchDecision::SwitchNow{candidate->id}};

    std::vector<std::string> titles;
    for (const auto& key : draftSectionsOverwritten(*candidate, *current)) titles.push_back(title(key));
    if (titles.empty()) return {AutoSwitchDecision::SwitchNow{candidate->id}};
    std::sort(titles.begin(), titles.end()); // plain text order, not locale-aware
    PendingSwitch pending{candidate->id, candidate->name, current->id, current->name, std::move(titles)};
    return {AutoSwitchDecision::Ask{std::move(pending)}};
}

AutoSwitchDecision RecipeStore::considerAutoSwitch(const std::vector<DeviceSignature>& connected) {
    AutoSwitchDecision decision = autoSwitchDecision(connected);
    if (const auto* now = std::get_if<AutoSwitchDecision::SwitchNow>(&decision.value)) {
        // An older question is withdrawn before the recipe is applied, so it cannot stand beside a
        // switch already under way.
        pendingSwitch_.set(std::nullopt);
        (void)apply(now->recipeID, true);
    } else if (const auto* ask = std::get_if<AutoSwitchDecision::Ask>(&decision.value)) {
        pendingSwitch_.set(ask->pending); // published every time, also when an equal question stands
    } else {
        pendingSwitch_.set(std::nullopt);
    }
    return decision;
}

void RecipeStore::resolveSwitch(AutoSwitchChoice choice) {
    std::optional<PendingSwitch> pending = pendingSwitch_.get();
    if (!pending) return;
    // Any answer uses up the question, also one that ends in an early return below. The local copy
    // keeps its ids for the checks that follow.
    pendingSwitch_.set(std::nullopt);
    if (choice == AutoSwitchChoice::stay) return;

    // The question must still fit the store.
    auto current = active();
    if (!current || current->id != pending->currentID) return;
    auto candidate = recipe(pending->candidateID);
    if (!candidate) return;

    if (choice == AutoSwitchChoice::saveThenSwitch) {
        // Worked out afresh, because the draft may have changed while the question stood. If these
        // parts cannot be added, the current recipe stays active.
        PartKeys keys = draftSectionsOverwritten(*candidate, *current);
        if (!keys.empty()) {
            if (!addParts) return;
            if (!storeparts::call(addParts, keys)) return;
        }
    }
    (void)apply(pending->candidateID, true);
}

std::vector<Recipe> RecipeStore::ranked(const std::vector<DeviceSignature>& connected) const {
    const auto& list = recipes_.get();
    std::vector<std::pair<double, std::size_t>> scores;
    scores.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Recipe& r = list[i];
        double score = 0;
        // A recipe without devices keeps score 0, which also avoids dividing by zero.
        if (!r.devices.empty()) {
            auto split = r.gear(connected);
            // The share of devices present, plus 1 when none is missing: three of four gives 0.75,
            // two of two gives 2.0.
            score = static_cast<double>(split.present.size()) / static_cast<double>(r.devices.size()) +
                    (split.missing.empty() ? 1.0 : 0.0);
        }
        scores.emplace_back(score, i);
    }
    // Stable, so recipes with equal scores keep their list order.
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Recipe> out;
    out.reserve(list.size());
    for (const auto& entry : scores) out.push_back(list[entry.second]);
    return out;
}

} // namespace quendalkit
