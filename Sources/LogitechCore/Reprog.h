#pragma once
// The reprogrammable-controls feature (0x1B04, or its first version 0x1B00): the control
// record, the parsing of a control's info, the parameters of a diversion request, the set of
// controls a diverted-buttons notification says are held down, and the names of controls.
//
// Functions: 0 control count -> [count]; 1 control info [index] -> [cid hi, cid lo, task hi,
// task lo, flags, ...]; 3 set reporting [cid hi, cid lo, flags] (0x03 divert, 0x02 stop).
// Notification: function 0, software ID 0, up to four held diverted control IDs, big-endian.

#include "LogitechCore/HIDPP.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace logitechcore::Reprog {

struct Control {
    int index = 0;            // position in the device's control table, from 0
    std::uint16_t cid = 0;    // control ID
    std::uint16_t taskID = 0; // the task the device assigns to it
    std::uint8_t flags = 0;   // capability bits

    bool isMouse() const { return flags & 0x01; }
    bool isReprogrammable() const { return flags & 0x10; }
    bool isDivertable() const { return flags & 0x20; }
    std::string name() const;
    std::uint16_t id() const { return cid; }
    bool operator==(const Control&) const = default;
};

namespace Function {
inline constexpr std::uint8_t controlCount = 0;
inline constexpr std::uint8_t controlInfo = 1;
inline constexpr std::uint8_t setReporting = 3;
} // namespace Function

// Nothing unless params has more than 4 bytes and a non-zero control ID.
std::optional<Control> parseInfo(int index, std::span<const std::uint8_t> params);
// cid high, cid low, 0x03 to divert or 0x02 to stop diverting.
std::array<std::uint8_t, 3> divertParams(std::uint16_t cid, bool divert);
// The non-zero control IDs in the first four big-endian slots that fit in params.
std::set<std::uint16_t> pressed(std::span<const std::uint8_t> params);
// "SmartShift button", ...; "Control 0x%04X" for others.
std::string name(std::uint16_t cid);

} // namespace logitechcore::Reprog
