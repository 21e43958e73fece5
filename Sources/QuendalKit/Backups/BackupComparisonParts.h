#pragma once
// Small pieces the backup comparison's source files share (not part of the kit's interface).

#include "Support/JSONValue.h"

#include <optional>
#include <string_view>

namespace quendalkit::comparisonparts {

// Between the parts of a line's title: "System sound · Default equalizer".
inline constexpr std::string_view kDot = " · ";

inline const support::JSONValue* opt(const std::optional<support::JSONValue>& v) { return v ? &*v : nullptr; }

} // namespace quendalkit::comparisonparts
