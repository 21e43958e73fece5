// Settings of the system output's compressor and peak limiter.
#pragma once

#include "AudioCore/CompressorSettings.h"

namespace audiocore {

struct OutputDynamicsSettings {
    CompressorSettings compressor{};
    bool limiterEnabled = false;
    double ceilingDB = -1; // limiter ceiling in dBFS
    double limiterReleaseMs = 80;

    bool isActive() const { return compressor.enabled || limiterEnabled; }

    bool operator==(const OutputDynamicsSettings&) const = default;
};

} // namespace audiocore
