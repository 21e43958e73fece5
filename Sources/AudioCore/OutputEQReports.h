#pragma once
// What the system-output engine reports: its state and the callbacks it reports through. Kept
// apart from the engine so that the app's interface to any output engine reports the same.

#include "AudioCore/MixApps.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace audiocore {

struct OutputEQState {
    enum class Kind { running, unavailable, failed, off };
    Kind kind = Kind::off;
    std::string text;   // running: the output device's name; unavailable, failed: the sentence
    bool muted = false; // running: the capture is not yet confirmed by sound

    static OutputEQState running(std::string device, bool muted) { return {Kind::running, std::move(device), muted}; }
    static OutputEQState unavailable(std::string m) { return {Kind::unavailable, std::move(m), false}; }
    static OutputEQState failed(std::string m) { return {Kind::failed, std::move(m), false}; }
    static OutputEQState off() { return {}; }
    bool operator==(const OutputEQState&) const = default;
};

struct OutputEQCallbacks {
    std::function<void(const OutputEQState&)> onState;
    std::function<void()> onPermissionVerified;  // once: the capture has carried real sound
    std::function<void(float)> onLevel;          // peak of the captured sound
    std::function<void(float)> onProcessedLevel; // peak after processing
    std::function<void(const std::vector<MixApp>&)> onMixApps;
    std::function<void(const std::set<std::string>&)> onMixFailures;
};

} // namespace audiocore
