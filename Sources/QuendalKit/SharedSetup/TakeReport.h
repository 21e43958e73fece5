#pragma once
// After a shared setup was taken: how well each line is known to fit (TakeFit), the report the
// person may read and send (TakeReport: this Mac, the gear that stood in for the author's,
// every line with its grade and whether it went on, the parts that stayed off; no person,
// account, file or setting value), and the beats of the short animation played while the
// parts are applied (CookinBeats). Pure functions; any thread.

#include "QuendalKit/Onboarding/GearScan.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Support/JSONValue.h"

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

namespace TakeFit {
// Only tested, untested and unavailable.
Fit fit(const SetupLine& line, const FitPlan& plan);
} // namespace TakeFit

namespace TakeReport {

enum class Outcome { works, somethingOff };

std::map<std::string, JSONValue> payload(std::string_view app, const GearScan& scan, const FitPlan& plan,
                                         const std::set<std::string>& switchedOn, Outcome outcome);
// Compact, keys sorted at every level, "/" written as "\/".
std::expected<std::string, support::JSONError> json(std::string_view app, const GearScan& scan, const FitPlan& plan,
                                                    const std::set<std::string>& switchedOn, Outcome outcome);
// The same report as lines joined by line feeds, without one at the end.
std::string text(std::string_view app, const GearScan& scan, const FitPlan& plan,
                 const std::set<std::string>& switchedOn, Outcome outcome);

} // namespace TakeReport

namespace CookinBeats {
inline constexpr double total = 1.0;
// One beat per part, each the larger of 1/parts and 0.1 seconds; none for no parts.
std::vector<double> beats(std::int64_t parts);
} // namespace CookinBeats

} // namespace quendalkit
