#pragma once
// Text helpers of the TV install logic (ICU underneath).

#include <string>
#include <string_view>
#include <vector>

namespace quendalkit::tvtext {

// The text without Unicode white space (line breaks included) at either end.
std::string trimmedWhiteSpace(std::string_view text);
// The lines of `text`, split at every line break (LF, VT, FF, CR, CR LF, U+0085, U+2028,
// U+2029), empty lines dropped, nothing trimmed.
std::vector<std::string> nonEmptyLines(std::string_view text);

} // namespace quendalkit::tvtext
