#pragma once
// One audio device as every engine and page sees it.

#include "AudioCore/AudioTransport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace audiocore {

// UIDs of the private aggregate devices the engines make begin with this.
inline constexpr std::string_view kInternalUIDPrefix = "gg.varn.quendal.";

struct AudioDeviceInfo {
    std::uint32_t objectID = 0; // valid while the device exists
    std::string uid;
    std::string name; // the UID when no name can be read
    AudioTransport transport = AudioTransport::other;
    int inputChannels = 0;
    int outputChannels = 0;

    const std::string& id() const { return uid; }
    bool hasInput() const { return inputChannels > 0; }
    bool hasOutput() const { return outputChannels > 0; }
    // One of the system's own aggregate devices.
    bool isQuendalInternal() const { return uid.starts_with(kInternalUIDPrefix); }

    bool operator==(const AudioDeviceInfo&) const = default;
};

} // namespace audiocore
