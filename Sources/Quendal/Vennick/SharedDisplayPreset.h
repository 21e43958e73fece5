#pragma once
// The display preset a fitted shared setup asks for, stored on this Mac's monitor and named in
// the recipe. A whole take and switching a waiting display line on both go through here, so a
// recipe's display part never names a preset that was not stored.
//
//     auto fitted = SharedSetupFit::switchOn(lineID, recipe, env);
//     if (fitted && placeSharedDisplayPreset(*fitted, add)) ...   // a note: not added

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Support/UUID.h"

namespace vennickapp {

// The display preset a take stored: its name, the key of the display it is for and, when known,
// its own id.
struct PlacedDisplayPreset {
    std::string name;
    std::string displayKey;
    std::optional<support::UUID> id;
    bool operator==(const PlacedDisplayPreset&) const = default;
};

// Stores a preset of `values` for the display whose key is given, under `name` or a free name
// made from it, with the id given (so that the caller can note it before it is stored); gives
// the stored name, none when it could not be stored.
using AddSharedPreset = std::function<std::optional<std::string>(const std::string& name, const std::string& displayKey,
                                                                 const std::map<std::string, std::int64_t>& values,
                                                                 const support::UUID& id)>;

inline constexpr std::string_view monitorSettingsNotAdded =
    "The monitor settings were not added: that monitor is not connected right now.";

// When the fit asks for a display preset, stores it on the device of the plan's first display
// match and names the stored preset in the recipe's "display" part and in its author's version.
// When it cannot (no display match, that match has no device here, or nothing was stored), the
// "display" part leaves both and the note for the user comes back. No request: nothing changes.
// `placed`, when given, learns the preset stored and its display, so a caller whose later step
// fails can remove it again.
std::optional<std::string> placeSharedDisplayPreset(quendalkit::SharedSetupFitResult& fitted,
                                                    const AddSharedPreset& add,
                                                    std::optional<PlacedDisplayPreset>* placed = nullptr);

} // namespace vennickapp
