#pragma once
// What the preset library asks of the recipe store when a saved copy also rewrites a
// part of a recipe. presets.json and recipes.json then change together by a
// two-phase commit that the library drives:
//   1. compute the change with presetSave (or presetUndo); nothing is written;
//   2. write presets.json with the new catalog and a pending record holding the
//      previous catalog and the change;
//   3. commitPresetEdit with the change: recipes.json is written only when the stored
//      recipe is still exactly the change's `before`;
//   4. on true publish the new catalog and write presets.json again without the
//      pending record; on false write the previous catalog back without it (a failed
//      write is tried again at the next change and at quit);
//   5. a pending record found at start-up (or after a backup restore) is resolved
//      with hasPresetVersion(change.before): true means the recipe change never
//      reached recipes.json and the previous catalog returns, false means it did (the
//      recipe may have been saved again since) and the new catalog stands.
// A crash at any point thus leaves both files old or both new.

#include "QuendalKit/Recipes/Recipe.h"

#include <functional>
#include <optional>
#include <string>

namespace quendalkit {

class PresetRecipeLink {
  public:
    // (live part, stored part) → the merged part, or absent when the two cannot be merged.
    using PartMerge = std::function<std::optional<Data>(const Data& live, const Data& stored)>;

    virtual ~PresetRecipeLink() = default;

    // The active recipe, when one is active.
    virtual std::optional<Recipe> active() const = 0;
    // The recipe as it would be with `part` (merged with `merge`), or without a merge all
    // its parts, taken from the live settings; absent when nothing would change, a part
    // is missing, or a merge is given without a part key. Writes nothing.
    virtual std::optional<PresetRecipeEdit> presetSave(const Recipe& recipe, const std::optional<std::string>& part,
                                                       const PartMerge& merge) = 0;
    // The change that swaps the stored recipe back to its other version; absent when the
    // stored recipe is no longer `edit.after` or has no other version. Writes nothing.
    virtual std::optional<PresetRecipeEdit> presetUndo(const PresetRecipeEdit& edit) = 0;
    // The stored recipe with the version's id has its parts, `updatedAt` and other version.
    virtual bool hasPresetVersion(const Recipe& version) const = 0;
    // Writes `edit.after` in place of the stored `edit.before`, applying it when `apply` is
    // set and the recipe is active. False when the stored recipe has moved on, the file may
    // not be written, the write failed or the save bar refused; nothing is published then.
    virtual bool commitPresetEdit(const PresetRecipeEdit& edit, bool apply,
                                  const std::optional<PartMap>& baseline = std::nullopt) = 0;
};

} // namespace quendalkit
