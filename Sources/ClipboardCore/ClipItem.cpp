/*
 * Turns stored strings into clip kinds, and filters into their names, through the tables in the
 * header.
 */
#include "ClipboardCore/ClipItem.h"

namespace clipboardcore {

ClipKind clipKind(std::optional<std::string_view> raw) {
    if (!raw) return ClipKind::text;
    return support::fromRawValue<ClipKind>(*raw).value_or(ClipKind::text);
}

std::string_view id(ClipListFilter filter) { return support::rawValue(filter); }

} // namespace clipboardcore
