#pragma once
// The one table of gear-role synonyms and the one comparison of model names, for roles and
// models written by people ("Speakers", "mic", " Keyboards"). The shelf ranking, the
// shared-setup document and the take report all fold role words through these.

#include <string>
#include <string_view>

namespace quendalkit::ShelfRanking {

// The kind word of a role: trimmed of spaces and tabs, lower-cased, then mapped through the
// synonym table ("monitors" → "display"); a word outside the table comes back lower-cased.
std::string normalizedRole(std::string_view role);
// Whether two model names name the same model: equal once trimmed of spaces and tabs,
// without regard to letter case.
bool same(std::string_view a, std::string_view b);

} // namespace quendalkit::ShelfRanking
