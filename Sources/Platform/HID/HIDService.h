#pragma once
// The HID device service: a manager lists the HID interfaces that match a set of matching
// dictionaries; a client opens one, registers a buffer and a callback for input reports and a
// callback for removal, schedules it with an executor (the thread whose work receives those
// callbacks) and sends output reports.
//
//   auto devices = platform::hid::service().copyDevices({{{"VendorID", 0x046D}}});
//   device->open();
//   device->registerInputReportCallback(buffer, onReport);
//   device->scheduleWithExecutor(queue);                // reports now arrive on `queue`
//   device->setReport(ReportType::output, 0x10, bytes);

#include "Platform/HID/HIDTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {
class Executor;
}

namespace platform::hid {

// Called with the result, the report's type, its report ID and the report as it landed in the
// registered buffer (cut to the buffer's size).
using InputReportCallback =
    std::function<void(IOReturn result, ReportType type, std::uint32_t reportID, std::span<const std::uint8_t> report)>;
using RemovalCallback = std::function<void(IOReturn result)>;

// One HID interface as a client sees it. Handles from separate copyDevices calls are separate
// clients of the same interface.
class HIDDevice {
  public:
    virtual ~HIDDevice() = default;

    // Stable for as long as the interface stays plugged in; a replugged interface gets a new one.
    virtual std::uint64_t registryEntryID() const = 0;
    virtual std::optional<PropertyValue> property(std::string_view key) const = 0;
    std::optional<std::int64_t> integerProperty(std::string_view key) const;
    std::optional<std::string> stringProperty(std::string_view key) const;

    virtual IOReturn open(IOOptionBits options = kIOHIDOptionsTypeNone) = 0;
    virtual IOReturn close(IOOptionBits options = kIOHIDOptionsTypeNone) = 0;

    // Input reports are copied into `buffer` (which must stay valid until the callback is
    // replaced, the device is closed or this handle is destroyed) and handed to `callback`. An
    // empty callback unregisters.
    virtual void registerInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) = 0;
    virtual void registerRemovalCallback(RemovalCallback callback) = 0;

    // Callbacks run as work of `executor` (held weakly: when it is gone nothing is delivered).
    virtual void scheduleWithExecutor(std::shared_ptr<runtime::Executor> executor) = 0;
    virtual void unscheduleFromExecutor() = 0;

    // Sends a report to the device. `report` includes its report ID byte when the interface
    // uses report IDs.
    virtual IOReturn setReport(ReportType type, std::uint32_t reportID, std::span<const std::uint8_t> report) = 0;
};

// Called with the result and the interface (the same handle for its matching and its removal).
using DeviceCallback = std::function<void(IOReturn result, std::shared_ptr<HIDDevice> device)>;

// A manager that tells of interfaces as they come and go. Once it is opened and scheduled, it
// calls the matching callback for every matching interface plugged in at that time and for
// each one plugged in later, and the removal callback for each of those that goes away.
//
//   auto manager = platform::hid::service().createManager();
//   manager->setDeviceMatchingMultiple({{{"PrimaryUsagePage", 1}, {"PrimaryUsage", 6}}});
//   manager->registerDeviceRemovalCallback([](IOReturn, std::shared_ptr<HIDDevice> d) { ... });
//   manager->scheduleWithExecutor(queue);           // callbacks now arrive on `queue`
//   manager->open();
class HIDManager {
  public:
    virtual ~HIDManager() = default;
    // The interfaces it tells of: those matching any of the dictionaries (every interface when
    // the list is empty).
    virtual void setDeviceMatchingMultiple(std::vector<MatchingDictionary> matching) = 0;
    virtual void registerDeviceMatchingCallback(DeviceCallback callback) = 0;
    virtual void registerDeviceRemovalCallback(DeviceCallback callback) = 0;
    // Callbacks run as work of `executor` (held weakly: when it is gone nothing is delivered).
    virtual void scheduleWithExecutor(std::shared_ptr<runtime::Executor> executor) = 0;
    virtual void unscheduleFromExecutor() = 0;
    virtual IOReturn open(IOOptionBits options = kIOHIDOptionsTypeNone) = 0;
    // No callback runs after close() returns on the executor's own thread.
    virtual IOReturn close(IOOptionBits options = kIOHIDOptionsTypeNone) = 0;
};

class HIDService {
  public:
    virtual ~HIDService() = default;
    // The interfaces matching any of the dictionaries (every interface when the list is empty).
    virtual std::vector<std::shared_ptr<HIDDevice>> copyDevices(const std::vector<MatchingDictionary>& matching) = 0;
    // A manager for matching and removal notices; none when the service gives no notices.
    virtual std::shared_ptr<HIDManager> createManager() { return nullptr; }
};

// The process's HID service: what install() set last, else an empty simulated one.
HIDService& service();
std::shared_ptr<HIDService> sharedService();
// Installs `hid` for the process (nullptr restores a fresh empty simulated service); returns the previous.
std::shared_ptr<HIDService> install(std::shared_ptr<HIDService> hid);

class ScopedService {
  public:
    explicit ScopedService(std::shared_ptr<HIDService> hid) : previous_(install(std::move(hid))) {}
    ~ScopedService() { install(std::move(previous_)); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

  private:
    std::shared_ptr<HIDService> previous_;
};

} // namespace platform::hid
