// Settings of a compressor stage (microphone and system output).
#pragma once

#include "AudioCore/ControlRange.h"
#include "Support/Coding.h"

namespace audiocore {

struct CompressorSettings {
    bool enabled = false;
    double thresholdDB = -20; // dBFS above which gain is reduced
    double ratio = 3;         // 3 means 3:1; below 1 acts as 1
    double attackMs = 8;      // detector time constant while the level rises
    double releaseMs = 150;   // detector time constant while the level falls
    double makeupDB = 3;      // added after compression whenever the stage is on

    static constexpr ControlRange thresholdRange{-50, 0}, makeupRange{0, 18};

    // The threshold and the make-up gain within their controls' ranges (the ratio and the
    // times as they are: no value of theirs makes the stage louder).
    CompressorSettings clamped() const {
        CompressorSettings s = *this;
        s.thresholdDB = thresholdRange.clamp(thresholdDB);
        s.makeupDB = makeupRange.clamp(makeupDB);
        return s;
    }

    bool operator==(const CompressorSettings&) const = default;
};

} // namespace audiocore

// ---- JSON form: every key required ----

template <> struct support::Record<audiocore::CompressorSettings> {
    using T = audiocore::CompressorSettings;
    static constexpr auto fields = std::make_tuple(
        required("enabled", &T::enabled), required("thresholdDB", &T::thresholdDB), required("ratio", &T::ratio),
        required("attackMs", &T::attackMs), required("releaseMs", &T::releaseMs), required("makeupDB", &T::makeupDB));
};
