// The recipe store's history of a recipe: its one other version and the author's original.
#include "QuendalKit/Recipes/RecipeStore.h"

#include <utility>

namespace quendalkit {

// ---- History ----

bool RecipeStore::canGoBack(const UUID& id) const {
    const Recipe* r = find(id);
    return r && r->previous.has_value();
}

bool RecipeStore::canGoToAuthorsOriginal(const UUID& id) const {
    const Recipe* r = find(id);
    return r && r->authorsOriginal && !r->authorsOriginal->fittedSections.empty();
}

std::optional<Recipe> RecipeStore::swappedVersion(const Recipe& recipe) const {
    if (!recipe.previous) return std::nullopt;
    Recipe out = recipe;
    const RecipeVersion& stored = *recipe.previous;
    RecipeVersion replaced{recipe.sections, recipe.updatedAt, now_(), !stored.isNewer};
    out.sections = stored.sections;
    out.updatedAt = stored.savedAt;
    out.previous = std::move(replaced);
    return out;
}

std::optional<RecipeStore::Failures> RecipeStore::guardedHistory(const UUID& id, bool can,
                                                                 const std::function<std::optional<Failures>()>& work) {
    if (activeID_.get() != id || replacing_) return work();
    if (!can) return std::nullopt;
    std::optional<Failures> result;
    if (!replaceLiveSettings([&] { result = work(); })) return Failures{std::string(kRefusedToReplace)};
    return result;
}

std::optional<RecipeStore::Failures>
RecipeStore::changeHistory(const UUID& id, const std::function<std::optional<Recipe>(const Recipe&)>& change) {
    // The save bar may have saved into the recipe: look it up again.
    const Recipe* stored = find(id);
    if (!stored) return std::nullopt;
    const std::optional<Recipe> changed = change(*stored);
    if (!changed) return std::nullopt;
    // Written as a switch is: the parts that go on and the file change together or not at all.
    const bool active = activeID_.get() == id;
    Failures failures;
    const bool done = journaled(active ? keysOf(changed->sections) : PartKeys{}, [&] {
        auto index = indexOf(id);
        if (!index) return true;
        auto list = recipes_.get();
        list[*index] = *changed;
        recipes_.set(std::move(list));
        if (activeID_.get() == id) {
            failures = applySections(*changed);
            applied_ = snapshot(keysOf(changed->sections), true);
        }
        writePlain();
        tellChange();
        return true;
    });
    if (!done) return Failures{std::string(kRefusedToReplace)};
    return failures;
}

std::optional<RecipeStore::Failures> RecipeStore::goBack(const UUID& id) {
    return guardedHistory(id, canGoBack(id), [&] {
        return changeHistory(id, [&](const Recipe& recipe) { return swappedVersion(recipe); });
    });
}

std::optional<RecipeStore::Failures> RecipeStore::goToAuthorsOriginal(const UUID& id) {
    return guardedHistory(id, canGoToAuthorsOriginal(id), [&] {
        return changeHistory(id, [&](Recipe recipe) -> std::optional<Recipe> {
            if (!recipe.authorsOriginal || recipe.authorsOriginal->fittedSections.empty()) return std::nullopt;
            // The author's parts replace the recipe's; parts the author's version lacks stay.
            PartMap merged = recipe.sections;
            for (const auto& [key, data] : recipe.authorsOriginal->fittedSections) merged[key] = data;
            // A recipe that already holds the author's parts keeps its other version: replacing
            // it with a copy of the current parts would lose the user's own version.
            if (merged != recipe.sections) {
                Date now = now_();
                recipe.previous = RecipeVersion{std::move(recipe.sections), recipe.updatedAt, now, true};
                recipe.sections = std::move(merged);
                recipe.updatedAt = recipe.authorsOriginal->takenAt;
            }
            return recipe;
        });
    });
}

} // namespace quendalkit
