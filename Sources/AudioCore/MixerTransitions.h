#pragma once
// Three small decisions behind a routing change of the system-output mixer: which apps the
// routing in place does not yet play at their stored level, what the safe fallback routing
// keeps apart and at which one level it plays the rest, and when mute holds end.

#include "AudioCore/MixApps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace audiocore {

struct MixerFallback {
    MixTapPlan separate; // apps the user muted or set to 0: they keep taps of their own
    float sharedGain = 1.0f;

    MixerFallback() = default;
    MixerFallback(const MixTapPlan& plan, const MixSettings& mix);
    bool operator==(const MixerFallback&) const = default;
};

struct MixerRoute {
    std::string uid;
    std::uint32_t deviceID = 0;
    double rate = 0;
    bool verified = false;
    bool scopedOnly = false;
    MixTapPlan plan;

    // The apps of `plan` (in order, with their new process lists) that need a mute hold.
    MixTapPlan unprotected(const MixTapPlan& plan, const std::vector<std::string>& routedApps,
                           const MixerFallback* fallback, const MixSettings& mix) const;
    bool operator==(const MixerRoute&) const = default;
};

struct MixerHoldWindow {
    enum class Action { wait, release, expire };
    static constexpr std::uint64_t lengthNanos = 1'500'000'000;

    std::uint64_t started = 0; // uptime in nanoseconds

    Action action(std::uint64_t now, bool enabled, bool rendering) const;
};

} // namespace audiocore
