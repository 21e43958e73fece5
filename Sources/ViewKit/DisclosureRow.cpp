/*
 * Hands the caller's binding, or else the row's own state, to a DisclosureGroup.
 */
#include "ViewKit/DisclosureRow.h"

namespace viewkit {

Element DisclosureRow::body() const {
    Binding<bool> open = binding_ ? *binding_ : expanded_.binding();
    return DisclosureGroup(open, label_, content_).disclosureStyle(DisclosureStyle::row);
}

} // namespace viewkit
