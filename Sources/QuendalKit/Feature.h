#pragma once
// The six features the user can switch on and off: titles, symbol, summary and the
// permissions each needs. The raw values are the stored form everywhere.

#include "Platform/System/SystemInfo.h"
#include "QuendalKit/Permission.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quendalkit {

// Cases in display order; comparing features compares that order.
enum class Feature { display, windows, clipboard, remap, audio, microphone };

inline constexpr std::array<Feature, 6> allFeatures{Feature::display, Feature::windows, Feature::clipboard,
                                                    Feature::remap,   Feature::audio,   Feature::microphone};

std::string_view id(Feature f); // the raw value
std::optional<Feature> featureFromRawValue(std::string_view raw);
std::string_view shortTitle(Feature f);
std::string_view title(Feature f);
std::string_view symbol(Feature f); // a system symbol name
std::string_view summary(Feature f);
// Every feature is built.
constexpr bool isBuilt(Feature) { return true; }

// The permissions the feature needs, in catalogue order, on the given system version: the
// clipboard needs paste from macOS 15.4 on and nothing before.
std::vector<Permission> requiredPermissions(Feature f, platform::system::OSVersion os);

} // namespace quendalkit

template <> struct support::EnumStrings<quendalkit::Feature> {
    using F = quendalkit::Feature;
    static constexpr std::array<std::pair<F, std::string_view>, 6> values{{
        {F::display, "display"},
        {F::windows, "windows"},
        {F::clipboard, "clipboard"},
        {F::remap, "remap"},
        {F::audio, "audio"},
        {F::microphone, "microphone"},
    }};
};
