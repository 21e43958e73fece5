/*
 * Converts display descriptions to and from JSON through the Record field tables, so a field
 * missing from its table is not carried.
 */
#include "Platform/Displays/DisplaySpec.h"

namespace platform::displays {

support::JSONValue encodeDisplaySpec(const DisplaySpec& spec) { return support::encode(spec); }

support::Decoded<DisplaySpec> decodeDisplaySpec(const support::JSONValue& json) {
    return support::decode<DisplaySpec>(json);
}

support::Decoded<std::vector<DisplaySpec>> decodeDesk(std::string_view bytes) {
    auto tree = support::parseJSON(bytes);
    if (!tree) return support::decodeFailure(tree.error().message);
    const auto* object = tree->object();
    // Valid JSON such as a bare list parses but has no members to search, so it fails here.
    if (!object) return support::decodeFailure("a desk is an object with \"displays\"");
    return support::decodeMember<std::vector<DisplaySpec>>(*object, "displays");
}

} // namespace platform::displays
