#pragma once
// The sections a user can share or take on their own, and the kind filter of the shelf: a
// section's title, the recipe part its settings live in, the gear kinds it uses, the label of a
// list of part keys, and which shelf cards belong to a kind. Pure values.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"

namespace quendalkit {

struct ShelfCard;

enum class SharedSection { audio, microphone, keys, windows, clipboard, display };

namespace sharedsection {
inline constexpr std::array<SharedSection, 6> allCases{SharedSection::audio,     SharedSection::microphone,
                                                       SharedSection::keys,      SharedSection::windows,
                                                       SharedSection::clipboard, SharedSection::display};
// The part key a shared setup lists for the section.
std::string_view rawValue(SharedSection section);
// Exact, case-sensitive match of a part key; none for any other text.
std::optional<SharedSection> fromRawValue(std::string_view raw);
// The section's title, from the one part-title table.
std::string title(SharedSection section);
// The key of the recipe part holding the section's settings ("audio" for both audio sections).
std::string_view recipePart(SharedSection section);
bool usesGear(SharedSection section, DeviceSignature::Kind kind);
// "Audio only", "<title> only" or "Whole recipe".
std::string kindLabel(const std::vector<std::string>& parts);
// The section of a one-part list; none for no parts, two or more, or a key that is no section.
std::optional<SharedSection> onlyPart(const std::vector<std::string>& parts);
// Whether one of the parts uses the gear entry's role.
bool uses(const SharedGear& gear, const std::vector<std::string>& parts);
} // namespace sharedsection

// The shelf page's kind filter, in menu order.
enum class ShelfKind { everything, recipes, equalizer, microphone, keysAndMouse, windows, clipboard };

namespace shelfkind {
inline constexpr std::array<ShelfKind, 7> allCases{ShelfKind::everything, ShelfKind::recipes,      ShelfKind::equalizer,
                                                   ShelfKind::microphone, ShelfKind::keysAndMouse, ShelfKind::windows,
                                                   ShelfKind::clipboard};
// The label the kind picker shows (also the raw value).
std::string_view rawValue(ShelfKind kind);
std::optional<ShelfKind> fromRawValue(std::string_view raw);
// The kind a section stands under; the display section has none of its own: everything.
ShelfKind of(SharedSection section);
bool includes(ShelfKind kind, const ShelfCard& card);
} // namespace shelfkind

} // namespace quendalkit
