// Settings of the microphone's noise gate.
#pragma once

namespace audiocore {

struct GateSettings {
    bool enabled = false;
    double thresholdDB = -55; // dBFS below which the gate closes
    double attackMs = 3;      // detector rise and gate opening
    double releaseMs = 120;   // detector fall and gate closing

    bool operator==(const GateSettings&) const = default;
};

} // namespace audiocore
