/*
 * Turns a setup into its JSON tree where needed, then has a fresh Checker run over it and yield
 * its report.
 */
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"

#include "QuendalKit/SharedSetup/Checker.h"

namespace quendalkit::SharedSetupLimits {

SharedSetupReport check(const SharedSetup& setup) { return check(setup.json()); }

SharedSetupReport check(const JSONValue& value) {
    Checker checker;
    checker.run(value);
    return std::move(checker).report();
}

} // namespace quendalkit::SharedSetupLimits
