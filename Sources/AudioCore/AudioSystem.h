#pragma once
// The audio hardware as the engines are written against it: the devices a user may choose,
// the default devices, and a change signal. CoreAudioSystem is the implementation over the
// hardware layer; tests may put any other in its place.

#include "AudioCore/AudioDeviceInfo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace audiocore {

// Unregisters what it was returned for. Calling it again does nothing.
using CancelAction = std::function<void()>;

class AudioSystem {
  public:
    virtual ~AudioSystem() = default;

    // The devices a user may see and choose, in hardware order.
    virtual std::vector<AudioDeviceInfo> devices() = 0;
    virtual std::optional<std::string> defaultInputUID() = 0;
    virtual std::optional<std::string> defaultOutputUID() = 0;
    // Makes the device with this UID the default input; true on success.
    virtual bool setDefaultInput(const std::string& uid) = 0;
    // Calls `handler` (from any thread, with no argument) whenever the device list or a default
    // device changes; the handler asks again to learn what changed.
    virtual CancelAction observe(std::function<void()> handler) = 0;
};

} // namespace audiocore
