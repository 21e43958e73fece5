// The recipe store's side of the preset link (see PresetRecipeLink.h): a saved copy's change to a
// recipe, computed first and committed only while the recipe is still the version it came from.
#include "QuendalKit/Recipes/RecipeStore.h"

#include <utility>

namespace quendalkit {

// ---- Preset link ----

bool RecipeStore::hasPresetVersion(const Recipe& version) const {
    const Recipe* stored = find(version.id);
    if (!stored) return false;
    return stored->sections == version.sections && stored->updatedAt == version.updatedAt &&
           stored->previous == version.previous;
}

std::optional<PresetRecipeEdit> RecipeStore::presetSave(const Recipe& recipe, const std::optional<std::string>& part,
                                                        const PartMerge& merge) {
    PartMap parts;
    if (merge) {
        if (!part) return std::nullopt;
        auto stored = recipe.sections.find(*part);
        if (stored == recipe.sections.end()) return std::nullopt;
        PartMap captured = snapshot({*part}, true);
        auto live = captured.find(*part);
        if (live == captured.end()) return std::nullopt;
        auto merged = merge(live->second, stored->second);
        if (!merged) return std::nullopt;
        parts = recipe.sections;
        parts[*part] = std::move(*merged);
    } else {
        // Without a merge every part the recipe holds is recaptured; the key adds nothing.
        parts = snapshot(keysOf(recipe.sections), true);
    }
    Recipe after = recipe;
    if (!keepOldParts(after, std::move(parts), now_())) return std::nullopt;
    return PresetRecipeEdit{recipe, std::move(after)};
}

std::optional<PresetRecipeEdit> RecipeStore::presetUndo(const PresetRecipeEdit& edit) {
    if (!hasPresetVersion(edit.after)) return std::nullopt; // the recipe has changed since
    auto stored = recipe(edit.after.id);
    if (!stored) return std::nullopt;
    auto swapped = swappedVersion(*stored);
    if (!swapped) return std::nullopt;
    return PresetRecipeEdit{std::move(*stored), std::move(*swapped)};
}

bool RecipeStore::commitPresetEdit(const PresetRecipeEdit& edit, bool apply, const std::optional<PartMap>& baseline) {
    if (apply && !replacing_ && activeID_.get() == edit.before.id) {
        bool committed = false;
        if (!replaceLiveSettings([&] { committed = commitPresetEditNow(edit, apply, baseline); })) return false;
        return committed;
    }
    return commitPresetEditNow(edit, apply, baseline);
}

bool RecipeStore::commitPresetEditNow(const PresetRecipeEdit& edit, bool apply,
                                      const std::optional<PartMap>& baseline) {
    if (!loadOutcome_.get().allowsWrites()) return false;
    // An edit whose two sides are different recipes would put one recipe in another's place.
    if (edit.after.id != edit.before.id) return false;
    // The stored recipe must still be the version the change was computed from.
    if (!hasPresetVersion(edit.before)) return false;
    auto index = indexOf(edit.before.id);
    if (!index) return false;
    bool isActive = activeID_.get() == edit.before.id;

    auto list = recipes_.get();
    list[*index] = edit.after;
    PartMap written = isActive ? baseline.value_or(edit.after.sections) : applied_;
    RecipeFile candidate = fileOf(std::move(list), activeID_.get(), std::move(written));
    if (!writeStrict(candidate)) return false;

    recipes_.set(std::move(candidate.recipes));
    if (isActive) {
        PartMap fresh = candidate.appliedSections;
        if (apply) {
            (void)applySections(edit.after);
            fresh = snapshot(keysOf(edit.after.sections), true);
        }
        bool differs = fresh != candidate.appliedSections;
        applied_ = std::move(fresh);
        // The commit has gone through; a failure of this write is not reported.
        if (differs) writePlain();
    }
    tellChange();
    return true;
}

} // namespace quendalkit
