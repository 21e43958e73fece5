/*
 * Works out what a device is and how a recipe's gear compares with the connected gear. Every gear
 * comparison goes through DeviceSignature::id(), gathered into a hash set, so a change in how that
 * string is built changes which devices match. A signature built in code and one decoded from JSON
 * fill an absent role or model through the same two calls, roleOf and KnownGear::publicName, so
 * both paths agree.
 */
#include "QuendalKit/Recipes/Recipe.h"

#include "QuendalKit/KnownGear.h"
#include "Support/Unicode.h"

#include <unordered_set>

namespace quendalkit {

// Only the Logitech kind is told apart by its name; the other kinds fix the role and ignore it.
// Words are sought anywhere in the lowercased name: "MX Master 3S" contains "mx master" and
// becomes a mouse.
DeviceRole roleOf(DeviceSignature::Kind kind, std::string_view name) {
    using K = DeviceSignature::Kind;
    switch (kind) {
    case K::audioOutput: return DeviceRole::speaker();
    case K::audioInput: return DeviceRole::microphone();
    case K::display: return DeviceRole::display();
    case K::logitech: break;
    }
    std::string lower = support::unicode::lowercased(name);
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // Tested before the mouse words, so a name holding both "keyboard" and "mouse" counts as a
    // keyboard.
    if (has("keys") || has("keyboard") || has("craft")) return DeviceRole::keyboard();
    for (auto word : {"mx master", "mx ergo", "mx anywhere", "mx vertical", "mouse", "trackball", "lift"})
        if (has(word)) return DeviceRole::mouse();
    return DeviceRole::other();
}

DeviceSignature DeviceSignature::make(Kind kind, std::string key, std::string name, std::optional<DeviceRole> role,
                                      std::optional<std::string> model) {
    DeviceSignature s;
    s.kind = kind;
    s.key = std::move(key);
    s.role = role ? std::move(*role) : roleOf(kind, name);
    s.model = model ? std::move(*model) : KnownGear::publicName(name);
    // Moved last, because the role and model fallbacks above still read `name`.
    s.name = std::move(name);
    return s;
}

std::string DeviceSignature::id() const {
    // A Logitech key is the device's name: one stored by an earlier build may still carry the
    // blanks (a no-break space) its name was padded with, and must match the trimmed one.
    if (kind == Kind::logitech)
        return std::string(support::rawValue(kind)) + ":" + support::unicode::trimmedWhiteSpaceAndNewlines(key);
    return std::string(support::rawValue(kind)) + ":" + key;
}

std::string_view DeviceSignature::symbol() const {
    switch (kind) {
    case Kind::audioOutput: return "speaker.wave.2";
    case Kind::audioInput: return "mic";
    case Kind::display: return "display";
    case Kind::logitech: return "computermouse";
    }
    return "circle";
}

Recipe Recipe::make(std::string name, std::string symbol, std::vector<DeviceSignature> devices, PartMap sections,
                    bool autoApply, Date now) {
    Recipe r;
    r.id = UUID::random();
    r.name = std::move(name);
    r.symbol = std::move(symbol);
    r.createdAt = now;
    r.updatedAt = now;
    r.devices = std::move(devices);
    r.sections = std::move(sections);
    r.autoApply = autoApply;
    return r;
}

namespace {
std::unordered_set<std::string> identities(const std::vector<DeviceSignature>& list) {
    std::unordered_set<std::string> ids;
    for (const auto& s : list) ids.insert(s.id());
    return ids;
}
} // namespace

// Both lists hold the recipe's own signatures in the recipe's order. With A and B in the recipe
// and B and C connected, B is present and A missing, while newGear gives C.
Recipe::GearSplit Recipe::gear(const std::vector<DeviceSignature>& connected) const {
    GearSplit split;
    if (devices.empty()) return split;
    auto ids = identities(connected);
    for (const auto& d : devices) (ids.contains(d.id()) ? split.present : split.missing).push_back(d);
    return split;
}

std::vector<DeviceSignature> Recipe::newGear(const std::vector<DeviceSignature>& connected) const {
    auto ids = identities(devices);
    std::vector<DeviceSignature> out;
    for (const auto& c : connected)
        if (!ids.contains(c.id())) out.push_back(c);
    return out;
}

bool Recipe::isComplete(const std::vector<DeviceSignature>& connected) const {
    // A recipe without devices has nothing missing, so without the first test it would count as
    // complete.
    return !devices.empty() && gear(connected).missing.empty();
}

} // namespace quendalkit

// An explicit null counts as absent; text that is there, even empty, is kept.
void support::Record<quendalkit::DeviceSignature>::afterDecode(T& s, const JSONObject& o) {
    auto missing = [&](std::string_view key) {
        const JSONValue* v = o.find(key);
        return !v || v->isNull();
    };
    if (missing("role")) s.role = quendalkit::roleOf(s.kind, s.name);
    if (missing("model")) s.model = quendalkit::KnownGear::publicName(s.name);
}
