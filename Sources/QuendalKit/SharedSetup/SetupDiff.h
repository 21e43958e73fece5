#pragma once
// How many of this Mac's current settings each line of a planned setup would change, with a
// few worded examples ("bands 2 › gain dB: 0 → 3"). Each counted line is fitted alone and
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

// One entry per line that is not off, under its id. The identifiers of rules and effect slots
// are fresh at every fit, so they are not counted as changes.
std::map<std::string, LineChange> lineChanges(const SharedSetup& setup, const FitPlan& plan,
                                              const ReceiverEnvironment& env);
// The values that differ between two sets of recipe sections, worded for the line.
LineChange change(const SetupLine& line, const PartMap& before, const PartMap& after);
// Adds every leaf of the tree to `out`, by path under `prefix`.
void flatten(const JSONValue& value, const std::string& prefix, std::map<std::string, std::string>& out);
// A flattened path as readable words: "bands[1].gainDb" gives "bands 2 › gain dB".
std::string words(std::string_view path);

} // namespace SetupDiff

} // namespace quendalkit
