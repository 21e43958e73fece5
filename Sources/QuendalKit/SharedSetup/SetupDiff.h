#pragma once
// How many of this Mac's current settings each line of a planned setup would change, with a
// few examples in the pages' words ("Equalizer, Corvel HS-40 USB Headset, band 2: gain 0 dB →
// 3 dB"). Each counted line is fitted alone and
// its sections compared with this Mac's, value by value. Pure functions; any thread.

#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Support/JSONValue.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

struct LineChange {
    std::string lineID;
    std::int64_t changed = 0;
    std::vector<std::string> examples; // at most SetupDiff::limit

    // The changes not shown as examples.
    std::int64_t more() const {
        const auto shown = static_cast<std::int64_t>(examples.size());
        return changed > shown ? changed - shown : 0;
    }
    bool isNoChange() const { return changed == 0; }

    bool operator==(const LineChange&) const = default;
};

namespace SetupDiff {

inline constexpr std::size_t limit = 4;

// What a change detail is worded by besides its path: the names of this Mac's devices by
// their stored key, and the part's flattened values (a rule's name).
struct DetailNames {
    std::map<std::string, std::string> devices;
    std::map<std::string, std::string> values;
};

// One entry per line that is not off, under its id. The identifiers of rules and effect slots
// are fresh at every fit, so they are not counted as changes.
std::map<std::string, LineChange> lineChanges(const SharedSetup& setup, const FitPlan& plan,
                                              const ReceiverEnvironment& env);
// The values that differ between two sets of recipe sections, worded for the line.
LineChange change(const SetupLine& line, const PartMap& before, const PartMap& after,
                  const std::map<std::string, std::string>& deviceNames = {});
// Adds every leaf of the tree to `out`, by path under `prefix`.
void flatten(const JSONValue& value, const std::string& prefix, std::map<std::string, std::string>& out);
// A flattened path as readable words: "bands[1].gainDb" gives "bands 2 › gain dB".
std::string words(std::string_view path);
// One change as the review shows it, with the labels of the part's page, device names, bands
// and rules counted from 1 and the page's units: "Equalizer, Corvel HS-40 USB Headset, band 1:
// frequency not set → 120 Hz". No `was`: not set before; no `now`: the change removes it.
std::string detail(std::string_view part, std::string_view path, const std::string* was, const std::string* now,
                   const DetailNames& names);

} // namespace SetupDiff

} // namespace quendalkit
