#pragma once
// The planner behind SharedSetupFit::plan: the setup, this Mac and the finished gear
// matches, and the line rules asked of them. Only the fit's own source and its tests include
// this header; callers plan through SharedSetupFit.

#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendalkit {

class Planner {
  public:
    // One match per author gear item, in the setup's order: overrides first, then same
    // model, then same role.
    static std::vector<GearMatch> matches(const SharedSetup& setup, const ReceiverEnvironment& env,
                                          const std::map<std::int64_t, GearOverride>& overrides);
    // The same model: equal once trimmed of spaces and tabs, without regard to case.
    static bool same(std::string_view a, std::string_view b);
    static std::vector<std::int64_t> version(std::string_view text);

    Planner(const SharedSetup& setup, const ReceiverEnvironment& env, std::vector<GearMatch> matches);

    const std::vector<GearMatch>& matches() const { return matches_; }
    const GearMatch* match(std::int64_t index) const;
    bool gearGone(std::int64_t index) const;
    // The item's model, isolated (support::unicode::isolated) for standing in the lines'
    // sentences, or "the author’s gear" for an index outside the list.
    std::string gearName(std::int64_t index) const;
    // A device of this Mac by its model, isolated as gearName's: a device names itself.
    static std::string receiverName(const DeviceSignature& device);

    // An off text or none, and a note or none.
    using Check = std::pair<std::optional<std::string>, std::optional<std::string>>;
    Check platform(const std::vector<Permission>& needs, std::optional<std::string_view> macOS = std::nullopt) const;
    bool macOSAtLeast(std::string_view required) const;
    static LineState state(const std::optional<std::string>& off, const std::vector<std::optional<std::string>>& notes);
    Check deviceState(std::int64_t index, bool anotherModelAllowed, std::string_view toAdd) const;
    LineState pluginState(const support::JSONArray& entries) const;
    std::vector<std::string> pluginMissingNames(const support::JSONArray& entries) const;

    // The lines in the order of the line table, part by part; a part the setup lacks has none.
    std::vector<SetupLine> lines() const;

  private:
    // A reference counts when it is a whole number that indexes the author's gear.
    std::optional<std::int64_t> gearIndex(const support::JSONValue* v) const;
    // The setup's settings of `part`; none when it lacks the part.
    const support::JSONValue* settings(std::string_view part) const;
    void audioLines(const support::JSONValue& audio, std::vector<SetupLine>& out) const;
    // The curve for the author's speakers, under the equalizer's platform check.
    SetupLine equalizerLine(const Check& eqCheck) const;
    // None when the setup keeps no input.
    std::optional<SetupLine> keepInputLine(const support::JSONValue& audio) const;
    // The output's or the microphone's plugins line.
    SetupLine pluginsLine(std::string id, std::string part, LineKind::Case kind, std::string title,
                          const support::JSONArray& plugins) const;
    void microphoneLines(const support::JSONValue& mic, std::vector<SetupLine>& out) const;
    void keysLines(const support::JSONValue& keys, std::vector<SetupLine>& out) const;
    SetupLine clipboardLine(const support::JSONValue& clipboard) const;
    SetupLine displayLine(const support::JSONValue& display) const;
    SetupLine typingLanguageLine(const SharedTypingLanguage& language) const;

    const SharedSetup& setup_;
    const ReceiverEnvironment& env_;
    std::vector<GearMatch> matches_;
};

} // namespace quendalkit
