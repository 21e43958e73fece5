/*
 * Answers questions about a permission from one constant table, with the enum value as the index.
 * An empty string in a row means that the permission lacks that property, and the functions turn
 * this into another settings page or an empty optional.
 */
#include "QuendalKit/Permission.h"

namespace quendalkit {

namespace {

struct PermissionEntry {
    std::string_view title;
    std::string_view why;
    std::string_view privacyAnchor; // empty: not a privacy page
    std::string_view resetService;  // empty: cannot be reset
};

constexpr std::string_view kPrivacyPage = "x-apple.systempreferences:com.apple.preference.security?";
constexpr std::string_view kSoundSettings = "x-apple.systempreferences:com.apple.Sound-Settings.extension";

// In the order of Permission's cases.
constexpr std::array<PermissionEntry, 7> kPermissions{{
    {"Accessibility", "Move and resize windows, and remap keys and mouse buttons.", "Privacy_Accessibility",
     "Accessibility"},
    {"Input Monitoring", "See keyboard and mouse input so remaps can apply.", "Privacy_ListenEvent", "ListenEvent"},
    {"Camera", "Match the two displays by looking at both with a camera. Frames are never saved.", "Privacy_Camera",
     "Camera"},
    {"Microphone", "Process and route the microphone.", "Privacy_Microphone", "Microphone"},
    {"System Audio Recording", "Pass what your apps play through the equalizer. Audio is not recorded.",
     "Privacy_AudioCapture", "AudioCapture"},
    {"Paste from Other Apps", "Read copied items in the background so they appear in clipboard history.",
     "Privacy_Pasteboard", ""},
    {"Norvane Mic driver", "Send your processed microphone to other apps. Installing it needs your Mac password.", "",
     ""},
}};

// Does no bounds check and relies on the cases counting up from 0 in row order. If a row were
// missing, the array would fill up with empty strings, giving a blank title and the sound settings
// page.
const PermissionEntry& entry(Permission p) { return kPermissions[static_cast<std::size_t>(p)]; }

} // namespace

std::string_view id(Permission p) { return support::rawValue(p); }

std::optional<Permission> permissionFromRawValue(std::string_view raw) {
    return support::fromRawValue<Permission>(raw);
}

std::string_view title(Permission p) { return entry(p).title; }

std::string_view why(Permission p) { return entry(p).why; }

// Camera gives the privacy page followed by its anchor; the Mic driver has no anchor and gets the
// sound settings.
std::string settingsURL(Permission p) {
    const auto& e = entry(p);
    if (e.privacyAnchor.empty()) return std::string(kSoundSettings);
    return std::string(kPrivacyPage) + std::string(e.privacyAnchor);
}

// Empty for the paste permission and the Mic driver. The returned view points into the constant
// table and stays valid.
std::optional<std::string_view> resetService(Permission p) {
    const auto& e = entry(p);
    if (e.resetService.empty()) return std::nullopt;
    return e.resetService;
}

} // namespace quendalkit
