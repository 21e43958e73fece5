/*
 * Maps hardware transport codes to AudioTransport values and converts those values to and from
 * text through the EnumStrings table in the header.
 */
#include "AudioCore/AudioTransport.h"

#include "Platform/Audio/AudioTypes.h"

namespace audiocore {

AudioTransport transportFromCode(std::uint32_t code) {
    namespace t = platform::audio::transport;
    switch (code) {
    case t::builtIn: return AudioTransport::builtIn;
    case t::usb: return AudioTransport::usb;
    // Two codes share one value here, so a result cannot be turned back into the exact code.
    case t::bluetooth:
    case t::bluetoothLE: return AudioTransport::bluetooth;
    case t::virtualDevice: return AudioTransport::virtualDevice;
    case t::aggregate: return AudioTransport::aggregate;
    case t::displayPort: return AudioTransport::displayPort;
    case t::hdmi: return AudioTransport::hdmi;
    case t::airPlay: return AudioTransport::airplay;
    default: return AudioTransport::other;
    }
}

std::string_view rawValue(AudioTransport t) { return support::rawValue(t); }

// Matches the table's text, not the enumerator's name: "virtual" gives virtualDevice, while
// "virtualDevice" gives none.
std::optional<AudioTransport> transportFromRawValue(std::string_view raw) {
    return support::fromRawValue<AudioTransport>(raw);
}

} // namespace audiocore
