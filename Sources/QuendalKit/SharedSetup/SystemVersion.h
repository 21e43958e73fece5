#pragma once
// The one reader of dotted system versions ("14.2.1"), for the fit's system checks and the
// requirement rows: pieces split at ".", empty pieces dropped, each read as a decimal integer
// with an optional leading sign; a piece that is not one counts as 0.

#include <cstdint>
#include <string_view>
#include <vector>

namespace quendalkit::SystemVersion {

std::vector<std::int64_t> numbers(std::string_view version);
// Whether `have` is the same as or newer than `need`, position by position, a missing
// position counting as 0.
bool atLeast(std::string_view have, std::string_view need);

} // namespace quendalkit::SystemVersion
