#pragma once
// save-draft.json: JSON null, or a left-over baseline from which the save bar tells at
// start-up which parts already differed from their recipe. The system only ever writes
// null into it; a draft arrives with a restored backup and is consumed at the next start.

#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "Support/Coding.h"

#include <filesystem>
#include <optional>

namespace quendalkit {

struct SaveBarDraft {
    std::optional<UUID> recipeID; // the recipe the baseline belongs to
    PartMap baseline;             // part key → part blob (base64 in the file)
    bool landOnEdit = false;      // carried in the format only

    bool operator==(const SaveBarDraft&) const = default;
};

// The file's store: the value is a draft or nothing (null). An undecodable file is set
// aside as save-draft.json.bad (.bad-2, ...) and reads as nothing.
using SaveBarDraftStore = JSONStore<std::optional<SaveBarDraft>>;

// <data folder>/save-draft.json
std::filesystem::path defaultSaveDraftURL();

} // namespace quendalkit

template <> struct support::Record<quendalkit::SaveBarDraft> {
    using T = quendalkit::SaveBarDraft;
    static constexpr auto fields = std::make_tuple(
        optional("recipeID", &T::recipeID), required("baseline", &T::baseline), required("landOnEdit", &T::landOnEdit));
};
