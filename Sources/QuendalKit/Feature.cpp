/*
 * Looks up the fixed texts of a feature and works out which permissions it needs. The titles,
 * symbol and summary come from one table reached through a shared lookup, while the raw names come
 * from the string table declared beside the enum. Nothing here changes after start-up, and the
 * system version is passed in by the caller.
 */
#include "QuendalKit/Feature.h"

namespace quendalkit {

namespace {

struct FeatureEntry {
    std::string_view shortTitle;
    std::string_view title;
    std::string_view symbol;
    std::string_view summary;
};

// In the order of Feature's cases.
constexpr std::array<FeatureEntry, 6> kFeatures{{
    {"External displays", "External displays", "display",
     "Brightness, contrast and color for external monitors over DDC/CI, presets, and camera matching against the MacBook screen."},
    {"Windows", "Windows", "rectangle.split.2x2", "Snap, tile and move windows across displays."},
    {"Clipboard", "Clipboard", "doc.on.clipboard", "Searchable history with pins, snippets and plain-text paste."},
    {"Keys and mouse", "Keys and mouse", "keyboard", "Remap keys and mouse buttons, layers, per-app rules."},
    {"Audio", "Audio EQ and routing", "slider.vertical.3",
     "System EQ per output device, input pinning, Bluetooth keep-alive."},
    {"Microphone", "Microphone", "mic", "Keep your microphone as the input everywhere, with effects."},
}};

// The enum's numeric value is the row number, with no range check: Feature::clipboard is 2 and
// picks the third row. A new or moved case therefore needs its row at the same position.
const FeatureEntry& entry(Feature f) { return kFeatures[static_cast<std::size_t>(f)]; }

// Reading other apps' copies in the background needs a grant from macOS 15.4 on.
constexpr platform::system::OSVersion kPasteGrantSince{15, 4, 0};

} // namespace

std::string_view id(Feature f) { return support::rawValue(f); }

std::optional<Feature> featureFromRawValue(std::string_view raw) { return support::fromRawValue<Feature>(raw); }

std::string_view shortTitle(Feature f) { return entry(f).shortTitle; }

std::string_view title(Feature f) { return entry(f).title; }

std::string_view symbol(Feature f) { return entry(f).symbol; }

std::string_view summary(Feature f) { return entry(f).summary; }

// The switch has no default, so a compiler that warns about unhandled cases can point out a new
// one; the empty list at the end covers values outside the enum.
std::vector<Permission> requiredPermissions(Feature f, platform::system::OSVersion os) {
    switch (f) {
    case Feature::display: return {Permission::camera};
    case Feature::windows: return {Permission::accessibility};
    case Feature::clipboard:
        // The bound is inclusive: 15.4.0 itself needs the grant, 15.3 gets an empty list.
        if (os >= kPasteGrantSince) return {Permission::paste};
        return {};
    case Feature::remap: return {Permission::accessibility, Permission::inputMonitoring};
    case Feature::audio: return {Permission::systemAudio};
    case Feature::microphone: return {Permission::microphone, Permission::micDriver};
    }
    return {};
}

} // namespace quendalkit
