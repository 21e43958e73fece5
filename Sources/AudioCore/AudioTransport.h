#pragma once
// How an audio device is attached, as engines and pages see it.

#include "Support/Coding.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace audiocore {

enum class AudioTransport { builtIn, usb, bluetooth, virtualDevice, aggregate, displayPort, hdmi, airplay, other };

// A hardware transport code: Bluetooth and Bluetooth LE are both `bluetooth`; any code not
// listed (Thunderbolt, FireWire, PCI, unknown) is `other`.
AudioTransport transportFromCode(std::uint32_t code);

std::string_view rawValue(AudioTransport t);
// None for a text that is not one of the nine raw values.
std::optional<AudioTransport> transportFromRawValue(std::string_view raw);

} // namespace audiocore

template <> struct support::EnumStrings<audiocore::AudioTransport> {
    using T = audiocore::AudioTransport;
    static constexpr std::array<std::pair<T, std::string_view>, 9> values{{
        {T::builtIn, "builtIn"},
        {T::usb, "usb"},
        {T::bluetooth, "bluetooth"},
        {T::virtualDevice, "virtual"},
        {T::aggregate, "aggregate"},
        {T::displayPort, "displayPort"},
        {T::hdmi, "hdmi"},
        {T::airplay, "airplay"},
        {T::other, "other"},
    }};
};
