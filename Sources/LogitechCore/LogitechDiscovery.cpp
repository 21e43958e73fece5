/*
 * Turns the service's matching HID devices into unopened channels, each with the interface facts
 * read from its properties.
 */
#include "LogitechCore/LogitechDiscovery.h"

namespace logitechcore::LogitechDiscovery {

namespace hid = platform::hid;

bool isHIDPPUsagePage(std::int64_t page) { return page == receiverUsagePage || page == bluetoothUsagePage; }

std::vector<std::shared_ptr<HIDPPChannel>> channels(hid::HIDService& service) {
    std::vector<std::shared_ptr<HIDPPChannel>> found;
    hid::MatchingDictionary matching{{std::string(hid::kIOHIDVendorIDKey), vendorID}};
    for (auto& device : service.copyDevices({matching})) {
        auto page = device->integerProperty(hid::kIOHIDPrimaryUsagePageKey);
        // The matching dictionary filters by vendor alone, so the page is checked here; a device
        // that reports none is skipped.
        if (!page || !isHIDPPUsagePage(*page)) continue;
        LogiInterface info;
        info.productID = device->integerProperty(hid::kIOHIDProductIDKey).value_or(0);
        info.product = device->stringProperty(hid::kIOHIDProductKey).value_or("");
        info.transport = device->stringProperty(hid::kIOHIDTransportKey).value_or("");
        info.usagePage = *page;
        info.usage = device->integerProperty(hid::kIOHIDPrimaryUsageKey).value_or(0);
        // The device is moved away here, so its properties must be read before this line.
        found.push_back(HIDPPChannel::make(std::move(device), std::move(info)));
    }
    return found;
}

} // namespace logitechcore::LogitechDiscovery
