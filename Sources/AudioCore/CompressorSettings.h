// Settings of a compressor stage (microphone and system output).
#pragma once

namespace audiocore {

struct CompressorSettings {
    bool enabled = false;
    double thresholdDB = -20; // dBFS above which gain is reduced
    double ratio = 3;         // 3 means 3:1; below 1 acts as 1
    double attackMs = 8;      // detector time constant while the level rises
    double releaseMs = 150;   // detector time constant while the level falls
    double makeupDB = 3;      // added after compression whenever the stage is on

    bool operator==(const CompressorSettings&) const = default;
};

} // namespace audiocore
