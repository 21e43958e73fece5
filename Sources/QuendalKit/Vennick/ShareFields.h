#pragma once
// What the user types when sharing: the handle, the title and the one-line description,
// normalised and checked, with the sentence shown for each problem (none when acceptable).

#include <optional>
#include <string>
#include <string_view>

namespace quendalkit::ShareFields {

inline constexpr std::size_t kTitleLimit = 60;
inline constexpr std::size_t kLineLimit = 160;

// Spaces and tabs (not line breaks) off both ends, then lower-cased.
std::string normalizedHandle(std::string_view text);
// 3 to 20 characters of a to z, 0 to 9, "_" and "."; the length is judged first.
std::optional<std::string> handleProblem(std::string_view text);
// 1 to 60 UTF-16 units once white space and line breaks are off both ends.
std::optional<std::string> titleProblem(std::string_view text);
// 1 to 160 UTF-16 units, likewise.
std::optional<std::string> lineProblem(std::string_view text);

} // namespace quendalkit::ShareFields
