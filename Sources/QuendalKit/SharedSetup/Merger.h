#pragma once
// The merger behind SharedSetupFit::fit, switchOn and take: this Mac's current settings of
// the setup's parts, with the keys each applied line owns written over them in this Mac's own
// formats. Only the fit's own sources and their tests include this header. Pure values.

#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Support/JSONValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit::Merger {

// Recipe part key → that part in this Mac's settings format.
using Sections = std::map<std::string, JSONValue>;

// "microphone" shares "audio", "keys" is "input"; any other name stands for itself.
std::string recipeKey(std::string_view part);

Sections base(const ReceiverEnvironment& env, const std::vector<std::string>& parts);
std::optional<JSONValue> defaults(std::string_view key);

// Merges one line; a line whose needs are missing changes nothing.
void apply(const SetupLine& line, const SharedSetup& setup, const std::vector<GearMatch>& matches,
           const ReceiverEnvironment& env, Sections& sections, std::optional<DisplayPresetRequest>& display,
           const MakeID& makeID);
bool possible(const SetupLine& line, const SharedSetup& setup, const std::vector<GearMatch>& matches,
              const ReceiverEnvironment& env);
std::optional<std::string> receiverKey(const std::vector<GearMatch>& matches, std::int64_t index);

JSONValue curve(const JSONValue* v);
JSONValue compressor(const JSONValue* v);
JSONValue output(const JSONValue& v);
JSONValue chord(const JSONValue& v);
JSONValue rule(const JSONValue& v, const UUID& id);
std::optional<JSONValue> slot(const JSONValue& item, const ReceiverEnvironment& env, const MakeID& makeID);

// A copy with `value` at `path`, objects created or replaced on the way.
JSONValue setting(const JSONValue& receiver, const std::vector<std::string>& path, JSONValue value);
// A copy without the member at `path`; unchanged when the way is not there.
JSONValue removing(const JSONValue& receiver, const std::vector<std::string>& path);

// The section bytes `fit` stores: every line of the plan that is not off merged into this
// Mac's sections, "display" naming the preset when the display line asked for one.
PartMap fittedSections(const SharedSetup& setup, const FitPlan& plan, const ReceiverEnvironment& env,
                       const MakeID& makeID, std::optional<DisplayPresetRequest>& display);

std::vector<TakenPreset> presets(std::string_view part, const std::vector<SetupLine>& lines, const Sections& sections,
                                 const std::optional<DisplayPresetRequest>& display);

} // namespace quendalkit::Merger
