// The recipe store's taken recipes: adding and replacing them, one part of an inactive recipe,
// whether a taken copy has changed, and undoing a take.
#include "QuendalKit/Recipes/RecipeStore.h"

#include "QuendalKit/Recipes/RecipeStoreParts.h"

#include <utility>

namespace quendalkit {

// ---- Taken recipes ----

std::optional<Recipe> RecipeStore::addTaken(Recipe recipe) {
    recipe.autoApply = false;
    recipe.createdAt = now_();
    recipe.updatedAt = recipe.createdAt;
    auto list = recipes_.get();
    list.push_back(recipe);
    // A taken recipe that lived only in memory would be applied and lost at quit.
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), applied_);
    if (!writeStrict(candidate)) return std::nullopt;
    recipes_.set(std::move(candidate.recipes));
    tellChange();
    return recipe;
}

bool RecipeStore::replaceTaken(const Recipe& recipe) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    auto index = indexOf(recipe.id);
    if (!index) return false;
    auto list = recipes_.get();
    list[*index] = recipe;
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), applied_);
    if (!writeStrict(candidate)) return false;
    recipes_.set(std::move(candidate.recipes));
    tellChange();
    return true;
}

bool RecipeStore::removeTaken(const UUID& id) {
    // The take that asks says why when it cannot.
    const auto notice = notice_.get();
    const bool failure = noticeFailure_.get();
    if (deleteRecipe(id)) return true;
    setNotice(notice, failure);
    return false;
}

bool RecipeStore::revertRecipe(const Recipe& asItWas, const PartMap& expected, const std::optional<PartMap>& baseline) {
    auto index = indexOf(asItWas.id);
    if (!index) return false;
    auto list = recipes_.get();
    Recipe& entry = list[*index];
    if (entry.sections != expected) return false; // changed since
    entry.sections = asItWas.sections;
    entry.previous = asItWas.previous;
    entry.updatedAt = asItWas.updatedAt;
    const bool isActive = activeID_.get() == asItWas.id;
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), isActive && baseline ? *baseline : applied_);
    if (!writeStrict(candidate)) return false;
    recipes_.set(std::move(candidate.recipes));
    applied_ = std::move(candidate.appliedSections);
    tellChange();
    return true;
}

bool RecipeStore::saveInactiveSection(std::optional<Data> data, const std::string& key, const UUID& recipeID,
                                      const std::optional<Data>& expected) {
    // The active recipe's parts are written through the save bar, never here.
    if (activeID_.get() == recipeID) return false;
    const Recipe* stored = find(recipeID);
    if (!stored) return false;
    auto it = stored->sections.find(key);
    std::optional<Data> current = it == stored->sections.end() ? std::nullopt : std::optional<Data>(it->second);
    if (current != expected) return false; // changed since the caller read it

    Recipe copy = *stored;
    PartMap parts = copy.sections;
    if (data) {
        parts[key] = std::move(*data);
    } else {
        parts.erase(key);
    }
    keepOldParts(copy, std::move(parts), now_());
    return replaceTaken(copy);
}

PartMap RecipeStore::canonicalSnapshot(const PartMap& parts) const {
    PartMap out;
    for (const auto& [key, data] : parts) out.emplace_hint(out.end(), key, canonical(key, data));
    return out;
}

bool RecipeStore::hasChangedTakenCopy(const UUID& id) {
    const Recipe* stored = find(id);
    if (!stored || !stored->authorsOriginal) return false;
    if (canonicalSnapshot(stored->sections) != canonicalSnapshot(stored->authorsOriginal->fittedSections)) return true;
    if (activeID_.get() != id) return false;
    PartMap live = snapshot(keysOf(stored->sections), false);
    return !changedParts(live).empty();
}

bool RecipeStore::restoreBeforeTake(const PartMap& parts, std::optional<UUID> removing,
                                    const std::function<void()>& beforeRestore, std::optional<UUID> reactivating) {
    bool done = false;
    const bool ran = replaceLiveSettings([&] {
        done = journaled(keysOf(parts), [&] {
            if (beforeRestore) beforeRestore();
            Failures failures = restore(parts);
            // Inside the guard a deletion of the active recipe leaves telling the save bar to the guard.
            if (removing && find(*removing)) deleteRecipe(*removing);
            if (auto current = active(); current && !parts.empty()) {
                PartMap live = canonicalSnapshot(snapshot(keysOf(current->sections), false));
                if (live != canonicalSnapshot(current->sections) && live != canonicalSnapshot(applied_)) {
                    // The live settings match neither the recipe nor its baseline: it is no longer active.
                    displacedRecipeID_.set(current->id);
                    activeID_.set(std::nullopt);
                    applied_.clear();
                    writePlain();
                    tellChange();
                }
            }
            if (reactivating && !activeID_.get()) {
                // The recipe that was active before the take, when the settings are its own again.
                if (const Recipe* earlier = find(*reactivating)) {
                    const PartKeys keys = keysOf(earlier->sections);
                    if (canonicalSnapshot(snapshot(keys, false)) == canonicalSnapshot(earlier->sections)) {
                        activeID_.set(earlier->id);
                        applied_ = snapshot(keys, true);
                        if (displacedRecipeID_.get() == earlier->id) displacedRecipeID_.set(std::nullopt);
                        writePlain();
                        tellChange();
                    }
                }
            }
            if (!failures.empty()) setNotice("Could not put back " + storeparts::joined(failures) + ".", true);
            return true;
        });
    });
    return ran && done;
}

} // namespace quendalkit
