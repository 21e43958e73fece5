/*
 * Decides whether two monitors are the same, names them for the user and derives the text key that
 * stored data refers to them by. Matching and keys use different facts: matching never looks at
 * the EDID UUID, while the key prefers it and leaves the alphanumeric serial out.
 */
#include "DisplayCore/DisplayIdentity.h"

namespace displaycore {

DisplayIdentity::DisplayIdentity(std::uint32_t vendor, std::uint32_t model, std::uint32_t serial,
                                 std::optional<std::string> alphaSerial, std::string productName,
                                 std::optional<std::string> manufacturer)
    : vendor(vendor), model(model), serial(serial), productName(std::move(productName)) {
    if (alphaSerial && !alphaSerial->empty()) this->alphaSerial = std::move(alphaSerial);
    if (manufacturer && !manufacturer->empty()) this->manufacturer = std::move(manufacturer);
}

// The product name and manufacturer are ignored here, whereas the defaulted comparison operators
// include them.
bool DisplayIdentity::matches(const DisplayIdentity& o) const {
    return vendor == o.vendor && model == o.model && serial == o.serial && alphaSerial == o.alphaSerial;
}

bool DisplayIdentity::isStrong() const { return serial != 0 || alphaSerial.has_value(); }

std::string DisplayDescriptor::shortName() const {
    if (isBuiltIn && identity.productName == "Unknown Display") return "MacBook display";
    return identity.productName;
}

std::string DisplayDescriptor::displayName() const {
    if (!isBuiltIn) return identity.productName;
    return shortName() + " (built-in, reference)";
}

std::string displayKey(const DisplayDescriptor& display) {
    // Without a usable UUID, vendor 10, model 20 and serial 0 give "10-20-0".
    if (display.edidUUID && !display.edidUUID->empty()) return *display.edidUUID;
    const auto& id = display.identity;
    return std::to_string(id.vendor) + "-" + std::to_string(id.model) + "-" + std::to_string(id.serial);
}

bool displayKeyMatches(const DisplayDescriptor& display, std::string_view stored) {
    if (stored == displayKey(display)) return true;
    // An absent UUID does not match an empty stored key; it must be present and empty.
    return stored.empty() && display.edidUUID && display.edidUUID->empty();
}

} // namespace displaycore
