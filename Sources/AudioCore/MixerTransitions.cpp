/*
 * Compares the routing in place with the wanted plan to find apps that could be heard too loud
 * during a change, derives the fallback levels, and times the mute hold.
 */
#include "AudioCore/MixerTransitions.h"

#include <algorithm>

namespace audiocore {

MixTapPlan MixerRoute::unprotected(const MixTapPlan& next, const std::vector<std::string>& routedApps,
                                   const MixerFallback* fallback, const MixSettings& mix) const {
    const MixTapPlan& current = fallback ? fallback->separate : plan;
    MixTapPlan out;
    for (auto& app : next.apps) {
        auto was = std::find_if(current.apps.begin(), current.apps.end(),
                                [&](const MixTapPlan::App& a) { return a.id == app.id; });
        bool routed = std::find(routedApps.begin(), routedApps.end(), app.id) != routedApps.end();
        // One new process is enough to lose cover: a tap on 7 and 9 does not cover a new list of 7
        // and 12.
        bool covered = was != current.apps.end() && routed &&
                       std::all_of(app.processes.begin(), app.processes.end(), [&](std::uint32_t p) {
                           return std::find(was->processes.begin(), was->processes.end(), p) != was->processes.end();
                       });
        if (covered) continue;
        if (!fallback) {
            out.apps.push_back(app);
            continue;
        }
        // Everything not kept apart plays at the shared level: only a louder one leaks.
        bool louder;
        auto entry = mix.apps().find(app.id);
        if (entry == mix.apps().end()) louder = fallback->sharedGain > 1.0f;
        else if (entry->second.muted) louder = fallback->sharedGain > 0.0f;
        else louder = fallback->sharedGain > static_cast<float>(entry->second.volume);
        if (louder) out.apps.push_back(app);
    }
    return out;
}

MixerFallback::MixerFallback(const MixTapPlan& plan, const MixSettings& mix) {
    std::optional<float> lowest;
    for (auto& app : plan.apps) {
        auto entry = mix.apps().find(app.id);
        if (entry == mix.apps().end()) continue;
        float level = entry->second.muted ? 0.0f : static_cast<float>(entry->second.volume);
        // Tested as a float, so a tiny volume that rounds to 0 is kept apart too. Volumes 0, 0.3
        // and 0.8 separate the first and share 0.3.
        if (entry->second.muted || static_cast<float>(entry->second.volume) == 0.0f) separate.apps.push_back(app);
        if (level > 0.0f && (!lowest || level < *lowest)) lowest = level;
    }
    sharedGain = lowest.value_or(1.0f);
}

MixerHoldWindow::Action MixerHoldWindow::action(std::uint64_t now, bool enabled, bool rendering) const {
    // A hold started at 2,000,000,000 expires from 3,500,000,000 on; rendering or disabling
    // releases it even after that.
    if (enabled && !rendering) return now >= started + lengthNanos ? Action::expire : Action::wait;
    return Action::release;
}

} // namespace audiocore
