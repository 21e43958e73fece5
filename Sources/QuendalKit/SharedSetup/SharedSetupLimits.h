#pragma once
// The limits every shared setup passes before it is sent, saved, opened, taken or switched
// on: a check of its JSON tree (what a file or the venue really holds) that never fails and
// never changes anything. Every problem becomes a violation in the report.

#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupReport.h"

namespace quendalkit::SharedSetupLimits {

// Checks the document's tree (the null value, and so one violation, when it cannot be written).
SharedSetupReport check(const SharedSetup& setup);
// Checks a tree as given: a setup from the venue, or one about to be switched on.
SharedSetupReport check(const JSONValue& value);

} // namespace quendalkit::SharedSetupLimits
