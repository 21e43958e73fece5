#pragma once
// One tracked section of a recipe part: its id and title, the part it lives in, and the
// functions that cut its slice out of a part blob, write a slice into a part blob and judge
// a blob. Functions left out take the whole-part defaults.

#include "Support/Data.h"

#include <functional>
#include <optional>
#include <string>

namespace quendalkit {

struct SaveBarSection {
    using Data = support::Data;
    // The section's comparable slice of a part blob; absent when it cannot be read.
    using Fingerprint = std::function<std::optional<Data>(const Data& part)>;
    // A new target part holding the source's slice and everything else of the target.
    using Copy = std::function<std::optional<Data>(const Data& source, const Data& target)>;
    using Test = std::function<bool(const Data& part)>;

    std::string id;
    std::string title;
    std::string recipePart;  // the id when not given
    Fingerprint fingerprint; // the whole part blob when not given
    Copy copy;               // the source blob, whole, when not given
    Test isRecipeValue;      // always yes when not given
    Test hasCheckpointValue; // always yes when not given

    SaveBarSection(std::string id, std::string title, std::optional<std::string> recipePart = std::nullopt,
                   Fingerprint fingerprint = {}, Copy copy = {}, Test isRecipeValue = {}, Test hasCheckpointValue = {});

    std::optional<Data> copying(const Data& from, const Data& into) const { return copy(from, into); }
};

} // namespace quendalkit
