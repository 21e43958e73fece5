/*
 * Stores per-app levels sparsely: a missing entry stands for full volume, so set() hands neutral
 * levels to reset(). Decoding also goes through set(), which gives stored data the same
 * normalising as live changes.
 */
#include "AudioCore/MixSettings.h"

#include <cmath>

namespace audiocore {

void MixSettings::set(std::string_view app, double volume, bool muted, std::string name) {
    if (app == systemSoundsID) {
        reset(app);
        return;
    }
    // Tested first because NaN fails both comparisons below and would be stored as it is. Negative
    // infinity also becomes 1, not 0.
    if (!std::isfinite(volume)) volume = 1;
    else if (volume <= 0) volume = 0; // also turns −0 into 0, so it is written as 0
    else if (volume > 1) volume = 1;

    // A volume of 1.7 is 1 by now: unmuted it removes the entry, muted it is kept at 1.
    if (volume < 1 || muted) {
        Adjustment adjustment{volume, muted, std::move(name)};
        if (auto it = apps_.find(app); it != apps_.end()) it->second = std::move(adjustment);
        else apps_.emplace(std::string(app), std::move(adjustment));
    } else {
        reset(app);
    }
}

void MixSettings::reset(std::string_view app) {
    if (auto it = apps_.find(app); it != apps_.end()) apps_.erase(it);
}

bool MixSettings::matchesLevels(const MixSettings& other) const {
    // With equal sizes, finding each of the other's apps here proves the key sets equal, so one
    // direction is enough.
    if (apps_.size() != other.apps_.size()) return false;
    for (const auto& [app, theirs] : other.apps_) {
        auto it = apps_.find(app);
        if (it == apps_.end() || it->second.volume != theirs.volume || it->second.muted != theirs.muted) return false;
    }
    return true;
}

float MixSettings::unidentifiedGainCeiling() const {
    double lowest = 1;
    bool any = false;
    for (const auto& [app, a] : apps_) {
        if (a.muted || !(a.volume > 0)) continue;
        lowest = any ? std::min(lowest, a.volume) : a.volume;
        any = true;
    }
    // Unmuted volumes 0.4 and 0.05 give 0.1 through the floor; 0.4 alone gives 0.4. Muted and zero
    // entries do not pull the ceiling down.
    return any ? static_cast<float>(std::max(lowest, 0.1)) : 1.0f;
}

} // namespace audiocore

namespace support {

JSONValue Codec<audiocore::MixSettings>::encode(const audiocore::MixSettings& mix) {
    std::vector<JSONObject::Member> members;
    members.reserve(mix.apps().size());
    for (const auto& [app, adjustment] : mix.apps()) members.emplace_back(app, support::encode(adjustment));
    return JSONValue(JSONObject::fromMembers(std::move(members)));
}

Decoded<audiocore::MixSettings> Codec<audiocore::MixSettings>::decode(const JSONValue& j) {
    auto entries = Codec<std::map<std::string, audiocore::MixSettings::Adjustment>>::decode(j);
    if (!entries) return std::unexpected(entries.error());
    audiocore::MixSettings mix;
    for (auto& [app, a] : *entries) mix.set(app, a.volume, a.muted, std::move(a.name));
    return mix;
}

} // namespace support
