#pragma once
// HID++ 2.0, byte by byte: the report layout, building a request, parsing a reply or a
// notification, and the display names of the feature IDs the engine knows. Pure functions.
//
// Report: [0] report ID 0x10 (short, 7 bytes), 0x11 (long, 20) or 0x12 (very long, 64);
// [1] device index; [2] feature index (0 is the root; 0xFF and 0x8F mark errors); [3] function
// in the high nibble, software ID in the low nibble; [4...] parameters, zero-padded.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace logitechcore {

using Bytes = std::vector<std::uint8_t>;

namespace HIDPP {

inline constexpr std::uint8_t shortID = 0x10;
inline constexpr std::uint8_t longID = 0x11;
inline constexpr std::uint8_t veryLongID = 0x12; // accepted when parsing, never built
inline constexpr std::uint8_t softwareID = 7;    // carried by every request, echoed by its reply

inline constexpr std::size_t shortLength = 7;
inline constexpr std::size_t longLength = 20;
inline constexpr std::uint8_t error20Marker = 0xFF;
inline constexpr std::uint8_t error10Marker = 0x8F;

bool isReportID(std::uint8_t byte);

struct Message {
    std::uint8_t deviceIndex = 0;
    std::uint8_t featureIndex = 0;
    std::uint8_t function = 0;   // 0 to 15
    std::uint8_t softwareID = 0; // 0 to 15; 0 on notifications the device sends by itself
    Bytes params;
    bool operator==(const Message&) const = default;
};

// A HID++ 2.0 error reply.
struct Error {
    std::uint8_t deviceIndex = 0;
    std::uint8_t featureIndex = 0;
    std::uint8_t function = 0;
    std::uint8_t code = 0;
    bool operator==(const Error&) const = default;
};

// A HID++ 1.0 error reply.
struct Error10 {
    std::uint8_t deviceIndex = 0;
    std::uint8_t subID = 0;
    std::uint8_t address = 0;
    std::uint8_t code = 0;
    bool operator==(const Error10&) const = default;
};

// The cases `message`, `error` and `error10`.
using Parsed = std::variant<Message, Error, Error10>;

namespace FeatureID {
inline constexpr std::uint16_t root = 0x0000;
inline constexpr std::uint16_t featureSet = 0x0001;
inline constexpr std::uint16_t deviceName = 0x0005;
inline constexpr std::uint16_t battery = 0x1004;
inline constexpr std::uint16_t reprogControls = 0x1B00; // the first version, asked for when 0x1B04 is missing
inline constexpr std::uint16_t reprogControlsV4 = 0x1B04;
inline constexpr std::uint16_t adjustableDPI = 0x2201;
inline constexpr std::uint16_t smartShift = 0x2110;
inline constexpr std::uint16_t hiResWheel = 0x2121;
inline constexpr std::uint16_t thumbWheel = 0x2150;
} // namespace FeatureID

// The report to send: short when params has fewer than 4 bytes, else long; params beyond the
// room are dropped. The software ID is always 7.
Bytes request(std::uint8_t device, std::uint8_t feature, std::uint8_t function, std::span<const std::uint8_t> params);
inline Bytes request(std::uint8_t device, std::uint8_t feature, std::uint8_t function,
                     std::initializer_list<std::uint8_t> params = {}) {
    return request(device, feature, function, std::span<const std::uint8_t>(params.begin(), params.size()));
}

// Nothing when the bytes are not a HID++ report (fewer than 7 bytes, or another report ID).
// The length is not checked against the report ID.
std::optional<Parsed> parse(std::span<const std::uint8_t> report);

// "IRoot", "ReprogControlsV4", ...; "0x%04X" for IDs not in the table.
std::string name(std::uint16_t featureID);

} // namespace HIDPP
} // namespace logitechcore
