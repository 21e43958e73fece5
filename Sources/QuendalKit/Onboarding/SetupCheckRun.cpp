/*
 * Matches each finish against the active run's random token, so a finish that comes after cancel()
 * returns false.
 */
#include "QuendalKit/Onboarding/SetupCheckRun.h"

namespace quendalkit {

std::optional<support::UUID> SetupCheckRun::begin() {
    if (active_) return std::nullopt;
    active_ = support::UUID::random();
    return active_;
}

bool SetupCheckRun::finish(const support::UUID& token) {
    if (!active_ || *active_ != token) return false;
    active_.reset();
    return true;
}

} // namespace quendalkit
