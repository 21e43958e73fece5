/*
 * Keeps the one HID service the process shares and gives typed access to device properties.
 * Reading and replacing the shared pointer both take installLock.
 */
#include "Platform/HID/HIDService.h"

#include "Platform/HID/SimulatedHIDService.h"

#include <mutex>

namespace platform::hid {

std::optional<std::int64_t> HIDDevice::integerProperty(std::string_view key) const {
    auto value = property(key);
    if (!value) return std::nullopt;
    // A value of the other variant type reads as missing, so callers can't tell it from an absent
    // key.
    if (const auto* n = std::get_if<std::int64_t>(&*value)) return *n;
    return std::nullopt;
}

std::optional<std::string> HIDDevice::stringProperty(std::string_view key) const {
    auto value = property(key);
    if (!value) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

namespace {
std::mutex installLock;
std::shared_ptr<HIDService>& installed() {
    static std::shared_ptr<HIDService> hid = SimulatedHIDService::make();
    return hid;
}
} // namespace

std::shared_ptr<HIDService> sharedService() {
    std::lock_guard lock(installLock);
    return installed();
}

HIDService& service() { return *sharedService(); }

std::shared_ptr<HIDService> install(std::shared_ptr<HIDService> hid) {
    if (!hid) hid = SimulatedHIDService::make();
    std::lock_guard lock(installLock);
    // After the swap hid holds the former service, so its last release can only happen once the
    // lock is gone.
    std::swap(installed(), hid);
    return hid;
}

} // namespace platform::hid
