/*
 * Derives a screen's shape and the list of outside screens from a scan, and turns a Fit into
 * display text or reads it back from its raw string.
 */
#include "QuendalKit/Onboarding/GearScan.h"

namespace quendalkit {

double GearScan::Screen::aspect() const {
    if (height <= 0) return 0;
    return static_cast<double>(width) / static_cast<double>(height);
}

// 3440×1440 gives about 2.39 and counts; 2560×1440 gives about 1.78 and does not.
bool GearScan::Screen::isUltrawide() const { return height > 0 && aspect() >= 2.0; }

std::vector<GearScan::Screen> GearScan::externals() const {
    std::vector<Screen> out;
    for (const auto& s : screens)
        if (!s.builtIn) out.push_back(s);
    return out;
}

std::string_view label(Fit fit) {
    switch (fit) {
    case Fit::tested: return "Tested on this gear";
    case Fit::checked: return "Checked just now";
    case Fit::untested: return "Should work, untested";
    case Fit::unavailable: return "Not on this setup";
    }
    return {};
}

std::optional<Fit> fitFromRawValue(std::string_view raw) { return support::fromRawValue<Fit>(raw); }

} // namespace quendalkit
