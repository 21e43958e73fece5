#pragma once
// The proposed first recipe for this Mac's gear: its name and symbol, one note per outside
// device, the settings proposed (lines the user keeps or drops) and the features that
// stay off with the reason. Plain values, rebuilt from the scan whenever they are needed.

#include "QuendalKit/Feature.h"
#include "QuendalKit/Onboarding/GearScan.h"

#include <string>
#include <vector>

namespace quendalkit {

// What applying an accepted line changes.
struct StarterAction {
    enum class Kind { windowLayouts, keepAwake, pinInput, micSource, inputPreset, displayControl, outputEQ, clipboard };
    Kind kind = Kind::clipboard;
    std::vector<std::string> names; // windowLayouts: window action names for the drawer
    std::string value;              // keepAwake, pinInput, micSource: a device UID; inputPreset: a preset id

    static StarterAction windowLayouts(std::vector<std::string> names) {
        return {Kind::windowLayouts, std::move(names), {}};
    }
    static StarterAction keepAwake(std::string uid) { return {Kind::keepAwake, {}, std::move(uid)}; }
    static StarterAction pinInput(std::string uid) { return {Kind::pinInput, {}, std::move(uid)}; }
    static StarterAction micSource(std::string uid) { return {Kind::micSource, {}, std::move(uid)}; }
    static StarterAction inputPreset(std::string id) { return {Kind::inputPreset, {}, std::move(id)}; }
    static StarterAction displayControl() { return {Kind::displayControl, {}, {}}; }
    static StarterAction outputEQ() { return {Kind::outputEQ, {}, {}}; }
    static StarterAction clipboard() { return {Kind::clipboard, {}, {}}; }

    bool operator==(const StarterAction&) const = default;
};

struct StarterLine {
    std::string id; // stable; the accepted set holds these
    Feature feature = Feature::windows;
    std::string detail;
    Fit fit = Fit::untested;
    bool on = false; // starts accepted
    StarterAction action;
    bool operator==(const StarterLine&) const = default;
};

struct GearNote {
    std::string id;
    std::string symbol; // a system symbol name
    std::string name;   // as scanned
    std::string detail;
    Fit fit = Fit::untested;
    bool operator==(const GearNote&) const = default;
};

struct StarterPlan {
    struct Off {
        Feature feature = Feature::display;
        std::string reason; // a full sentence
        std::string_view id() const { return quendalkit::id(feature); }
        bool operator==(const Off&) const = default;
    };

    std::string name;
    std::string symbol;
    std::vector<GearNote> gear;
    std::vector<StarterLine> lines;
    std::vector<Off> off;

    bool operator==(const StarterPlan&) const = default;
};

std::string_view rawValue(StarterAction::Kind kind);

} // namespace quendalkit
