#pragma once
// The interface through which the recipe store reads and writes one feature's
// settings as a recipe part, and the canonical encoding features use for parts.

#include "Support/Coding.h"
#include "Support/WriteFailure.h"

#include <optional>
#include <string>

namespace quendalkit {

using Data = support::Data;

class RecipeSurface {
  public:
    virtual ~RecipeSurface() = default;

    // The part key; fixed for the object's life.
    virtual std::string recipeKey() const = 0;
    // The part's name shown to the user.
    virtual std::string recipeTitle() const = 0;
    // The feature's complete current settings as its part (may ask engines for state).
    virtual std::optional<support::Data> captureRecipeData() = 0;
    // The part from the settings held in memory; cheap enough to run after every edit.
    virtual std::optional<support::Data> captureLiveRecipeData() { return captureRecipeData(); }
    // Replaces, persists and applies the feature's settings; false leaves them as they were.
    virtual bool applyRecipeData(const support::Data& part) = 0;
    // Whether the last applyRecipeData answered false because the feature's settings file could
    // not be written (rather than because the part itself could not be applied). A switch whose
    // part could not be saved is taken back whole, where a refused part is only named.
    virtual bool failedToSave() const { return false; }
    // Why, when failedToSave and the feature knows.
    virtual std::optional<support::WriteFailure> saveFailure() const { return std::nullopt; }
    // A normal form for comparison: parts meaning the same settings give equal bytes.
    virtual support::Data canonicalRecipeData(const support::Data& part) { return part; }
};

// Parts are compact JSON with sorted keys, so equal records give equal bytes.
namespace RecipeJSON {

template <class T> std::optional<support::Data> encode(const T& record) {
    auto bytes = support::encodeJSON(record, {.pretty = false, .escapeSlashes = true});
    if (!bytes) return std::nullopt;
    return support::Data(std::move(*bytes));
}

template <class T> std::optional<T> decode(const support::Data& part) {
    auto v = support::decodeJSON<T>(part.view(), {.allowFragments = true});
    if (!v) return std::nullopt;
    return std::move(*v);
}

// The part decoded as T and encoded again, so key order and defaults do not count; the part
// itself when it does not decode or its encoding fails.
template <class T> support::Data reencoded(const support::Data& part) {
    auto decoded = decode<T>(part);
    if (!decoded) return part;
    auto encoded = encode(*decoded);
    return encoded ? std::move(*encoded) : part;
}
} // namespace RecipeJSON

} // namespace quendalkit
