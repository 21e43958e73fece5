#pragma once
// Outside gear models tried with the system, and the rule that takes an owner's
// possessive off a device name before it is shown to others.

#include <array>
#include <string>
#include <string_view>

namespace quendalkit::KnownGear {

inline constexpr std::array<std::string_view, 4> tested{"S34CG50", "MX Keys S", "MX Ergo", "PodMic"};

// True when the name contains a tested model, ignoring letter case.
bool isTested(std::string_view name);
// "Office’s Headphones" → "Headphones"; only the first possessive goes, and a
// name with nothing after its possessive is kept whole.
std::string publicName(std::string_view name);

} // namespace quendalkit::KnownGear
