#pragma once
// The fit report: how well the starter plan fits this Mac, for the service and for the user to
// read before sending. It carries the Mac's model, chip and system, each outside device
// with its fit, each proposed line with its fit and whether the user kept it, and the features
// left off; no device UIDs (line ids are cut to two parts), no owner's possessive in a name and
// no reasons. Pure; any thread.

#include "QuendalKit/Onboarding/GearScan.h"
#include "QuendalKit/Onboarding/StarterPlan.h"
#include "Support/JSONValue.h"

#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace quendalkit::FitReport {

// The compact JSON document, keys sorted, "/" written as "\/". An error only when the writer
// refuses the document (text that is not UTF-8).
std::expected<std::string, support::JSONError> json(std::string_view app, const GearScan& scan, const StarterPlan& plan,
                                                    const std::set<std::string>& accepted);
// The same report as lines of text joined by line feeds, without one at the end.
std::string text(std::string_view app, const GearScan& scan, const StarterPlan& plan,
                 const std::set<std::string>& accepted);
// The id's first two parts between points, empty parts dropped: "audio.keepAwake.<uid>" gives
// "audio.keepAwake".
std::string publicID(std::string_view id);

} // namespace quendalkit::FitReport
