#pragma once
// The whole persisted configuration of key and mouse remapping, stored under "input" and
// embedded in recipes, backups and shared setups.
//
// JSON: every member may be missing or null and then reads as its default; all five are
// always written. One unreadable rule rejects the whole value.

#include "InputCore/HIDMapping.h"
#include "InputCore/Rule.h"
#include "Support/StoreBounds.h"

#include <cstddef>

#include <vector>

namespace inputcore {

struct InputSettings {
    static constexpr std::int64_t currentDefaultsVersion = 3;
    // input.json's bound: the keys part at its largest, pretty-printed.
    static constexpr std::size_t maxStoredBytes = support::storebounds::inputFileBytes;

    bool enabled = true;
    std::vector<Rule> rules;             // in the user's order
    std::vector<HIDMapping> hidMappings; // handed to hidutil
    bool invertMouseWheel = false;
    std::int64_t defaultsVersion = 0; // how far the built-in rules have been seeded

    // Seeds the built-in Back and Forward mouse rules once per value (see the .cpp).
    void applyDefaults();

    bool operator==(const InputSettings&) const = default;
};

// The seeded rules: "Back button → Back" (mouse 3, command "common.back") and "Forward button
// → Forward" (mouse 4, command "common.forward"), each with a fresh id.
Rule seededBackRule();
Rule seededForwardRule();

} // namespace inputcore

template <> struct support::Record<inputcore::InputSettings> {
    using T = inputcore::InputSettings;
    static constexpr auto fields = std::make_tuple(
        defaulted("enabled", &T::enabled), defaulted("rules", &T::rules), defaulted("hidMappings", &T::hidMappings),
        defaulted("invertMouseWheel", &T::invertMouseWheel), defaulted("defaultsVersion", &T::defaultsVersion));
};
