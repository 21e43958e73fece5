/*
 * Builds one list of device signatures from audio devices, displays and Logitech names. Gear::from
 * first collects candidates in that order, then removes repeats and, in demo mode, names with an
 * apostrophe.
 */
#include "QuendalKit/Recipes/Gear.h"

#include "Support/Unicode.h"

#include <set>

namespace quendalkit {

namespace {

bool countsAsGear(const audiocore::AudioDeviceInfo& d) {
    using audiocore::AudioTransport;
    // Tested before the transport, so the application's own devices are left out whatever
    // transport they report.
    if (d.isQuendalInternal()) return false;
    switch (d.transport) {
    case AudioTransport::builtIn:
    case AudioTransport::virtualDevice:
    case AudioTransport::aggregate: return false;
    default: return true;
    }
}

// Names as the devices give them, without blanks of any kind at their ends (a no-break space
// included), so that a padded name and the plain one make one key.
std::string trimmed(const std::string& text) { return support::unicode::trimmedWhiteSpaceAndNewlines(text); }

bool hasApostrophe(const std::string& name) {
    // Both the straight and the typographic apostrophe count, since device names may use either.
    return name.find('\'') != std::string::npos || name.find("’") != std::string::npos;
}

} // namespace

std::string Gear::displayKey(const displaycore::DisplayDescriptor& display) { return displaycore::displayKey(display); }

std::vector<DeviceSignature> Gear::from(const GearSources& sources) {
    using Kind = DeviceSignature::Kind;
    std::vector<DeviceSignature> collected;
    for (const auto& d : sources.audioDevices) {
        if (!countsAsGear(d)) continue;
        // A device with both directions gives two signatures with one uid; their kinds keep the
        // identities apart, so neither is dropped as a repeat below.
        if (d.hasInput()) collected.push_back(DeviceSignature::make(Kind::audioInput, d.uid, trimmed(d.name)));
        if (d.hasOutput()) collected.push_back(DeviceSignature::make(Kind::audioOutput, d.uid, trimmed(d.name)));
    }
    for (const auto& display : sources.displays) {
        if (display.isBuiltIn) continue;
        collected.push_back(
            DeviceSignature::make(Kind::display, Gear::displayKey(display), trimmed(display.identity.productName)));
    }
    for (const auto& name : sources.logitechNames) {
        std::string clean = trimmed(name);
        collected.push_back(DeviceSignature::make(Kind::logitech, clean, clean));
    }

    std::vector<DeviceSignature> out;
    std::set<std::string> seen;
    for (auto& s : collected) {
        // The identity is noted before the demo check, so once a signature is left out for its
        // apostrophe, a later one with the same identity is left out too.
        if (!seen.insert(s.id()).second) continue;
        if (sources.demoMode && hasApostrophe(s.name)) continue;
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace quendalkit
