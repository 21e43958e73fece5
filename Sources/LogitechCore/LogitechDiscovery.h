#pragma once
// Finds the Logitech HID++ interfaces: every HID interface of vendor 0x046D whose primary
// usage page is one of the vendor pages HID++ travels on (0xFF00 on receivers, 0xFF43 on
// Bluetooth devices). Interfaces on standard pages (keyboard, mouse) are left out.

#include "LogitechCore/HIDPPChannel.h"
#include "Platform/HID/HIDService.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace logitechcore::LogitechDiscovery {

inline constexpr std::int64_t vendorID = 0x046D;
inline constexpr std::int64_t receiverUsagePage = 0xFF00;
inline constexpr std::int64_t bluetoothUsagePage = 0xFF43;

bool isHIDPPUsagePage(std::int64_t page);

// A closed channel for each matching interface, in the service's order.
std::vector<std::shared_ptr<HIDPPChannel>> channels(platform::hid::HIDService& hid);

} // namespace logitechcore::LogitechDiscovery
