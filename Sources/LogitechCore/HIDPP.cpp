/*
 * Converts between HID++ fields and raw report bytes, and names feature IDs. request() packs the
 * function and software ID into one byte that parse() splits again, so a reply can be matched to
 * its request. The functions share no mutable state.
 */
#include "LogitechCore/HIDPP.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace logitechcore::HIDPP {

bool isReportID(std::uint8_t byte) { return byte == shortID || byte == longID || byte == veryLongID; }

Bytes request(std::uint8_t device, std::uint8_t feature, std::uint8_t function, std::span<const std::uint8_t> params) {
    // After the 4 header bytes a short report has room for 3 parameters and a long one for 16, so
    // 3 parameters give 7 bytes and 4 give 20.
    const bool isShort = params.size() < 4;
    Bytes r(isShort ? shortLength : longLength, 0);
    r[0] = isShort ? shortID : longID;
    r[1] = device;
    r[2] = feature;
    // Function 1 gives 0x17; a function above 15 would lose its high bits in the cast.
    r[3] = static_cast<std::uint8_t>((function << 4) | softwareID);
    std::copy_n(params.begin(), std::min(params.size(), r.size() - 4), r.begin() + 4);
    return r;
}

std::optional<Parsed> parse(std::span<const std::uint8_t> report) {
    // Seven bytes cover every fixed index read below, up to report[5].
    if (report.size() < shortLength || !isReportID(report[0])) return std::nullopt;
    // The markers sit where a message has its feature index, so they are tested first: 10 01 FF 05
    // 17 02 00 becomes device 1, feature 5, function 1, code 2.
    if (report[2] == error20Marker)
        return Error{report[1], report[3], static_cast<std::uint8_t>(report[4] >> 4), report[5]};
    if (report[2] == error10Marker) return Error10{report[1], report[3], report[4], report[5]};
    return Message{report[1], report[2], static_cast<std::uint8_t>(report[3] >> 4),
                   static_cast<std::uint8_t>(report[3] & 0x0F), Bytes(report.begin() + 4, report.end())};
}

std::string name(std::uint16_t featureID) {
    static constexpr std::array<std::pair<std::uint16_t, const char*>, 24> names{{
        {0x0000, "IRoot"},           {0x0001, "IFeatureSet"},
        {0x0003, "DeviceFwVersion"}, {0x0005, "DeviceNameType"},
        {0x1000, "BatteryLevel"},    {0x1004, "UnifiedBattery"},
        {0x1814, "ChangeHost"},      {0x1982, "BacklightV2"},
        {0x1B00, "ReprogControls"},  {0x1B04, "ReprogControlsV4"},
        {0x1B10, "ControlList"},     {0x1D4B, "WirelessDeviceStatus"},
        {0x1E00, "HiddenFeatures"},  {0x1F20, "ADC"},
        {0x2100, "VerticalScroll"},  {0x2110, "SmartShift"},
        {0x2121, "HiResWheel"},      {0x2150, "ThumbWheel"},
        {0x2200, "MousePointer"},    {0x2201, "AdjustableDPI"},
        {0x4100, "KeyboardLayout"},  {0x4521, "DisableKeys"},
        {0x4530, "DualPlatform"},    {0x8100, "OnboardProfiles"},
    }};
    for (const auto& [id, text] : names)
        if (id == featureID) return text;
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(featureID));
    return buf;
}

} // namespace logitechcore::HIDPP
