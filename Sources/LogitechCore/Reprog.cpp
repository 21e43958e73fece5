/*
 * Converts between big-endian parameter bytes and control IDs and turns IDs into display text,
 * keeping no state between calls.
 */
#include "LogitechCore/Reprog.h"

#include <cstdio>
#include <utility>

namespace logitechcore::Reprog {

// The qualifier is needed because a plain name would find this member, which takes no argument.
std::string Control::name() const { return Reprog::name(cid); }

std::optional<Control> parseInfo(int index, std::span<const std::uint8_t> params) {
    if (params.size() <= 4) return std::nullopt;
    auto cid = static_cast<std::uint16_t>(params[0] << 8 | params[1]);
    if (cid == 0) return std::nullopt;
    return Control{index, cid, static_cast<std::uint16_t>(params[2] << 8 | params[3]), params[4]};
}

std::array<std::uint8_t, 3> divertParams(std::uint16_t cid, bool divert) {
    return {static_cast<std::uint8_t>(cid >> 8), static_cast<std::uint8_t>(cid),
            static_cast<std::uint8_t>(divert ? 0x03 : 0x02)};
}

std::set<std::uint16_t> pressed(std::span<const std::uint8_t> params) {
    std::set<std::uint16_t> held;
    // The size test admits whole slots only: with 5 bytes, slots 0 and 1 are read and the odd last
    // byte is ignored.
    for (std::size_t slot = 0; slot < 4 && params.size() >= 2 * slot + 2; ++slot) {
        auto cid = static_cast<std::uint16_t>(params[2 * slot] << 8 | params[2 * slot + 1]);
        // A zero slot is skipped without ending the scan, so later slots still count.
        if (cid != 0) held.insert(cid);
    }
    return held;
}

std::string name(std::uint16_t cid) {
    static constexpr std::pair<std::uint16_t, const char*> names[] = {
        {0x0050, "Left button"},
        {0x0051, "Right button"},
        {0x0052, "Middle button (wheel click)"},
        {0x0053, "Back button"},
        {0x0056, "Forward button"},
        {0x005B, "Wheel tilt left (0x005B)"},
        {0x005D, "Wheel tilt right (0x005D)"},
        {0x00C3, "Gesture button"},
        {0x00C4, "SmartShift button"},
        {0x00D7, "DPI switch (0x00D7)"},
        {0x00ED, "Precision button (0x00ED)"},
    };
    for (const auto& [id, text] : names)
        if (id == cid) return text;
    // The longest text fits: 10 characters, 4 hex digits for a 16-bit cid and the terminator make
    // 15 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "Control 0x%04X", static_cast<unsigned>(cid));
    return buf;
}

} // namespace logitechcore::Reprog
