#pragma once
// The one whole-number test of shared setups: format versions, gear references and
// whole-number settings all use it.

#include "Support/JSONValue.h"

#include <cstdint>
#include <optional>

namespace quendalkit {

inline constexpr std::int64_t kLargestWholeNumber = 9007199254740991; // 2^53 - 1

// The value as an integer when it is a finite number without fraction of magnitude at most
// 2^53 - 1, however the tree holds it; absent for anything else. The tree's own integer()
// takes any 64-bit integer it holds exactly, so 9007199254740993 would pass there.
inline std::optional<std::int64_t> wholeNumber(const support::JSONValue& value) {
    auto i = value.integer();
    if (!i || *i > kLargestWholeNumber || *i < -kLargestWholeNumber) return std::nullopt;
    return i;
}

} // namespace quendalkit
