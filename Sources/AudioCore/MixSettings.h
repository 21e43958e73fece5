// The user's per-app volume and mute levels for the system-output mixer.
// Only apps away from the neutral level (full volume, not muted) have an entry.
#pragma once

#include "Support/Coding.h"

#include <map>
#include <string>
#include <string_view>

namespace audiocore {

class MixSettings {
  public:
    // The row for sound that no app row owns; it cannot be adjusted.
    static constexpr std::string_view systemSoundsID = "gg.varn.quendal.system-sounds";

    struct Adjustment {
        double volume = 1;  // linear gain, 0 … 1
        bool muted = false; // silenced whatever the volume
        std::string name;   // display name when set, for listing while the app is not running

        bool operator==(const Adjustment&) const = default;
    };

    MixSettings() = default;

    // Entries are made only through set(), so every entry is finite, within 0 … 1,
    // not neutral, and never for the system-sounds row.
    const std::map<std::string, Adjustment, std::less<>>& apps() const { return apps_; }

    // Stores, replaces or removes the app's entry. A non-finite volume counts as 1;
    // others are clamped to 0 … 1. A neutral level removes the entry.
    void set(std::string_view app, double volume, bool muted, std::string name);
    void reset(std::string_view app);

    // Same apps with the same volume and mute; names are not compared.
    bool matchesLevels(const MixSettings& other) const;

    // The lowest volume among unmuted entries above 0, at least 0.1; 1 with none.
    float unidentifiedGainCeiling() const;

    bool operator==(const MixSettings&) const = default;

  private:
    std::map<std::string, Adjustment, std::less<>> apps_;
};

} // namespace audiocore

// ---- JSON forms ----

// An adjustment: "volume", "muted" and "name", all required.
template <> struct support::Record<audiocore::MixSettings::Adjustment> {
    using T = audiocore::MixSettings::Adjustment;
    static constexpr auto fields =
        std::make_tuple(required("volume", &T::volume), required("muted", &T::muted), required("name", &T::name));
};

// The record is the map itself: app identifier → adjustment. Decoded entries go
// through set(), so out-of-range volumes are normalised and neutral entries and
// the system-sounds row are dropped; one unreadable entry fails the whole record.
template <> struct support::Codec<audiocore::MixSettings> {
    static JSONValue encode(const audiocore::MixSettings& mix);
    static Decoded<audiocore::MixSettings> decode(const JSONValue& j);
};
