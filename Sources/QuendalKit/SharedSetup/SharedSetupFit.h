#pragma once
// Fitting a shared setup to this Mac: the description of the receiving Mac, the matches of the
// author's gear with the devices connected here, and the plan of switchable lines, each of
// which applies, applies with a note, or stays off with a reason. Plain values; planning
// keeps no state and never fails.

#include "QuendalKit/Permission.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

// One Audio Unit effect installed on this Mac.
struct InstalledPlugin {
    std::string name;
    std::string maker; // may be empty
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturerCode = 0;

    bool operator==(const InstalledPlugin&) const = default;
};

// The receiving Mac as planning and merging see it.
struct ReceiverEnvironment {
    // Connected gear; matching takes the first fitting device in this order.
    std::vector<DeviceSignature> gear;
    std::vector<InstalledPlugin> plugins;
    std::string macOS; // dotted decimal numbers
    // A grant without an entry holds no line back.
    std::map<Permission, PermissionStatus> permissions;
    PartMap sections; // this Mac's current settings, one JSON blob per recipe part key
    std::set<std::string> installedInputSources;
    std::set<std::string> enabledInputSources;
    std::optional<std::string> currentInputSource;
    std::set<std::string> unreachableDisplayKeys; // `key`s of displays that cannot be controlled now
    // The monitor values last read from a display, by its `key` and control key ("brightness").
    std::map<std::string, std::map<std::string, std::int64_t>> displayValues;
};

enum class MatchQuality { exactModel, sameRole, none };

// The person's own choice for one author gear item: a device of this Mac by its id, or no
// device at all.
struct GearOverride {
    std::optional<std::string> deviceID; // absent: none

    static GearOverride device(std::string id) { return GearOverride{std::move(id)}; }
    static GearOverride none() { return GearOverride{}; }

    bool operator==(const GearOverride&) const = default;
};

struct GearMatch {
    std::int64_t authorIndex = 0;
    SharedGear author;
    std::optional<DeviceSignature> receiver; // absent exactly when quality is none
    MatchQuality quality = MatchQuality::none;

    bool operator==(const GearMatch&) const = default;
};

// What a line stands for; speaker curves and keep-awake tones carry their author gear index.
struct LineKind {
    enum class Case {
        equalizerCurve,
        speakerCurve,
        outputEffects,
        outputPlugins,
        keepAwake,
        keepInput,
        microphoneChain,
        microphonePlugins,
        windows,
        keysSettings,
        keysRules,
        keysLogitech,
        keysMappings,
        clipboard,
        typingLanguage,
        display,
    };
    Case tag = Case::equalizerCurve;
    std::int64_t gear = 0; // read only for speakerCurve and keepAwake

    static LineKind of(Case tag) { return LineKind{tag, 0}; }
    static LineKind speakerCurve(std::int64_t gear) { return LineKind{Case::speakerCurve, gear}; }
    static LineKind keepAwake(std::int64_t gear) { return LineKind{Case::keepAwake, gear}; }
    bool hasGear() const { return tag == Case::speakerCurve || tag == Case::keepAwake; }

    bool operator==(const LineKind& other) const { return tag == other.tag && (!hasGear() || gear == other.gear); }
};

struct LineState {
    enum class Case { applies, appliesWithNote, off };
    Case tag = Case::applies;
    std::string text; // the note or the reason; empty for applies

    static LineState applies() { return {}; }
    static LineState appliesWithNote(std::string note) { return LineState{Case::appliesWithNote, std::move(note)}; }
    static LineState off(std::string reason) { return LineState{Case::off, std::move(reason)}; }

    bool isOff() const { return tag == Case::off; }
    std::optional<std::string> reason() const {
        if (tag == Case::applies) return std::nullopt;
        return text;
    }

    bool operator==(const LineState&) const = default;
};

// Why a line stays off, for grouping in review.
struct OffCause {
    enum class Case { gearMissing, pluginsMissing, person };
    Case tag = Case::person;
    std::int64_t gear = 0;            // gearMissing: the author gear index
    std::vector<std::string> plugins; // pluginsMissing: the names not installed, in the setup's order

    static OffCause gearMissing(std::int64_t index) { return OffCause{Case::gearMissing, index, {}}; }
    static OffCause pluginsMissing(std::vector<std::string> names) {
        return OffCause{Case::pluginsMissing, 0, std::move(names)};
    }
    static OffCause person() { return OffCause{Case::person, 0, {}}; }

    bool operator==(const OffCause& other) const {
        if (tag != other.tag) return false;
        if (tag == Case::gearMissing) return gear == other.gear;
        if (tag == Case::pluginsMissing) return plugins == other.plugins;
        return true;
    }
};

struct SetupLine {
    std::string id{};   // e.g. "audio.keepInput"; stable across replans
    std::string part{}; // "audio", "microphone", "windows", "keys", "clipboard", "display", "typingLanguage"
    LineKind kind{};
    std::string title{};
    LineState state{};
    std::optional<OffCause> cause{};            // only on some off lines
    std::optional<std::string> attentionNote{}; // something to look at once the line is applied

    bool operator==(const SetupLine&) const = default;
};

struct FitPlan {
    std::vector<GearMatch> matches; // one per author gear item, in the setup's order
    std::vector<SetupLine> lines;

    // The first line with exactly this id.
    std::optional<SetupLine> line(std::string_view id) const;
    // The lines that stay off, in plan order.
    std::vector<SetupLine> off() const;

    bool operator==(const FitPlan&) const = default;
};

// A display preset the caller creates when a setup's display line applies.
struct DisplayPresetRequest {
    std::string name;                           // the setup's title
    std::string model;                          // the author's monitor model, or empty
    std::map<std::string, std::int64_t> values; // monitor control name → value

    bool operator==(const DisplayPresetRequest&) const = default;
};

// One part of a setup kept as a saved copy instead of being applied.
struct TakenPreset {
    std::string key; // the saved copy's kind: "audio.eq", "audio.outputfx", ...
    std::string title;
    Data data; // the payload, JSON

    bool operator==(const TakenPreset&) const = default;
};

struct SharedSetupFitResult {
    Recipe recipe;
    FitPlan plan;
    std::optional<DisplayPresetRequest> displayPreset;
};

// Makes the identifier of each key rule and effect slot a merge creates.
using MakeID = std::function<UUID()>;

namespace SharedSetupFit {

inline constexpr std::string_view switchedOffReason = "You switched this off.";

// Matches the author's gear, cuts the setup into lines with their states for this Mac, then
// turns off the lines the person switched off. Never fails: values of an unexpected shape
// are passed over.
FitPlan plan(const SharedSetup& setup, const ReceiverEnvironment& env,
             const std::map<std::int64_t, GearOverride>& overrides = {}, const std::set<std::string>& switchedOff = {});

// A new recipe: this Mac's current settings of the setup's parts with every line of the plan
// that is not off merged in, the matched devices, the typing language, the skipped lines and
// the author's version as fitted. `makeID` gives the recipe's id and every new rule's and
// effect slot's. The setup is taken as it is: callers check it first.
SharedSetupFitResult fit(const SharedSetup& setup, const FitPlan& plan, const ReceiverEnvironment& env,
                         const std::optional<std::string>& madeBy, Date now, const MakeID& makeID = UUID::random);

// Switches one skipped line of a taken recipe on; absent when the recipe holds no author's
// version, its stored setup no longer reads or passes every limit, the line is not skipped,
// or the line still cannot be applied here. The rules and effect slots the line adds carry the
// same ids in the recipe and in its author's version.
std::optional<SharedSetupFitResult> switchOn(std::string_view lineID, const Recipe& recipe,
                                             const ReceiverEnvironment& env,
                                             const std::map<std::int64_t, GearOverride>& overrides = {},
                                             const MakeID& makeID = UUID::random);

// One part of the setup as saved copies, each readable as a saved copy of its kind.
std::vector<TakenPreset> take(std::string_view part, const SharedSetup& setup, const FitPlan& plan,
                              const ReceiverEnvironment& env, const MakeID& makeID = UUID::random);

} // namespace SharedSetupFit

} // namespace quendalkit
