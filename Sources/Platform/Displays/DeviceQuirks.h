#pragma once
// The one table of how individual monitor models deviate from plain MCCS behaviour. A display
// description names its entry by key; an unknown or empty key means the plain entry.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::displays {

struct ToneGains {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
};

struct DeviceQuirk {
    std::string_view key;
    std::string_view description;
    // Time from the end of a Get VCP Feature request until its reply can be read; a read
    // before that finds the null message.
    std::uint32_t replyDelayMicros = 40'000;
    // Writes of this code settle on multiples of this step (0: no step).
    std::uint8_t steppedCode = 0;
    std::uint16_t step = 0;
    // The colour preset (0x14) chooses one of four tones whose gains it sets, and moving an RGB
    // gain switches it to the custom tone 5.
    bool tonesDriveGains = false;
    std::array<ToneGains, 4> tones{};
    // What the monitor reports as the colour preset's maximum (0: the feature's own maximum).
    std::uint16_t colorPresetMaximumReported = 0;
    // A Set VCP Feature above the maximum is clamped (true) or dropped (false).
    bool clampsAboveMaximum = true;
    // Codes whose writes are acknowledged but never taken (the value stays).
    std::array<std::uint8_t, 4> lockedCodes{};
    // The code that must be asked under data address 0x50 rather than 0x51 (0: none).
    std::uint8_t codeOnAddress50 = 0;
};

// Every quirk entry; the first is the plain monitor.
std::span<const DeviceQuirk> deviceQuirks();
// The entry for a key; the plain entry for an unknown or empty key.
const DeviceQuirk& deviceQuirk(std::string_view key);

} // namespace platform::displays
