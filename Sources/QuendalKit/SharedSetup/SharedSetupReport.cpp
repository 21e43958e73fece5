/*
 * Answers questions about a finished limits check from its violation list alone, storing nothing
 * of its own.
 */
#include "QuendalKit/SharedSetup/SharedSetupReport.h"

#include <algorithm>
#include <set>

namespace quendalkit {

std::string SharedSetupViolation::reviewMessage() const {
    if (limit == "shape") return "Norvane couldn’t read some of these settings.";
    return message;
}

bool SharedSetupReport::tampered() const {
    return std::any_of(violations.begin(), violations.end(), [](const auto& v) { return v.tampered; });
}

std::vector<std::string> SharedSetupReport::limits() const {
    // The set drops repeats and sorts, so "size", "range", "range" gives "range", "size".
    std::set<std::string> names;
    for (const auto& v : violations) names.insert(v.limit);
    return {names.begin(), names.end()};
}

} // namespace quendalkit
