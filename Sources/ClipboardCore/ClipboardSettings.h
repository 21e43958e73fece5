#pragma once
// The clipboard history's persisted settings: clipboard.json, the "clipboard" part of recipes
// and the clipboard component of backups all hold this record. Every key is required: a
// document that lacks one, or holds a value of the wrong type, does not decode at all.

#include "Shortcuts/Shortcut.h"
#include "Support/Coding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace clipboardcore {

struct ClipboardSettings {
    // Password managers, whose copies are never captured (passwordManagers).
    static const std::vector<std::string>& defaultIgnored();

    bool enabled = true; // while off nothing is captured; the store, hot key and picker stay
    shortcuts::Shortcut hotkey{9, shortcuts::Shortcut::ctrl | shortcuts::Shortcut::cmd}; // control-command-V
    std::int64_t maxItems = 1000; // unpinned clips kept by pruning, by most recent use
    std::int64_t maxAgeDays = 30; // unpinned clips not used for this long are removed
    bool captureImages = true;
    bool captureFiles = true;
    std::int64_t maxImageMB = 20;  // larger PNG data is not captured (MB of 1,048,576 bytes)
    std::int64_t maxTextKB = 1024; // a longer UTF-8 text is not captured (KB of 1,024 bytes)
    bool autoPaste = true;         // post command-V after a clip is chosen
    bool plainTextByDefault = false;
    std::vector<std::string> ignoredBundles = defaultIgnored(); // exact, case-sensitive matches

    // The byte limits, saturating at the largest 64-bit value for settings too large to multiply
    // (such a limit never refuses anything); a negative setting refuses every non-empty copy.
    std::int64_t maxTextBytes() const;
    std::int64_t maxImageBytes() const;

    bool operator==(const ClipboardSettings&) const = default;
};

} // namespace clipboardcore

template <> struct support::Record<clipboardcore::ClipboardSettings> {
    using T = clipboardcore::ClipboardSettings;
    static constexpr auto fields = std::make_tuple(
        required("enabled", &T::enabled), required("hotkey", &T::hotkey), required("maxItems", &T::maxItems),
        required("maxAgeDays", &T::maxAgeDays), required("captureImages", &T::captureImages),
        required("captureFiles", &T::captureFiles), required("maxImageMB", &T::maxImageMB),
        required("maxTextKB", &T::maxTextKB), required("autoPaste", &T::autoPaste),
        required("plainTextByDefault", &T::plainTextByDefault), required("ignoredBundles", &T::ignoredBundles));
};
