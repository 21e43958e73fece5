#pragma once
// The simulated Mac's HID devices. The world side plugs interfaces in and out, gives each a
// responder (the device behind it) that answers output reports, sends input reports after a
// delay on the runtime's clock, injects faults (open refused, output reports refused) and
// keeps every output report a client sent, so tests can check bytes on the wire.
//
// Input reports and removal notices reach every client handle that is open, has a callback and
// is scheduled with a live executor; they are posted as that executor's work. Managers that are
// open and scheduled hear of every matching interface plugged in or unplugged the same way. A report still on
// its way when the interface is unplugged or the handle closed is dropped.

#include "Platform/HID/HIDService.h"
#include "Runtime/Clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::hid {

class SimulatedHIDService;

// What one interface says about itself. Missing optionals leave the property out.
struct InterfaceSpec {
    std::int64_t vendorID = 0;
    std::int64_t productID = 0;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
    std::optional<std::string> transport;
    std::optional<std::int64_t> primaryUsagePage;
    std::optional<std::int64_t> primaryUsage;
    std::optional<std::string> serialNumber;
    std::int64_t locationID = 0;
    std::int64_t maxInputReportSize = 64;
    std::int64_t maxOutputReportSize = 64;
    Properties extra; // further properties, added as they are

    // Some HID stacks hand input reports over without their leading report ID byte (the ID
    // still comes as the callback's argument).
    bool inputReportsWithoutID = false;

    Properties properties() const;
};

// The device side of one plugged interface, as its responder uses it. Cheap to copy; every
// call does nothing once the interface is gone.
class InterfaceLink {
  public:
    InterfaceLink() = default;
    InterfaceLink(std::weak_ptr<SimulatedHIDService> service, std::uint64_t id)
        : service_(std::move(service)), id_(id) {}

    std::uint64_t registryEntryID() const { return id_; }
    bool isPlugged() const;
    // Sends an input report to the interface's clients after `delay`.
    void sendInput(std::vector<std::uint8_t> report, runtime::Duration delay = {}) const;
    // The interface goes away (a cable pulled, a Bluetooth link lost).
    void unplug() const;

  private:
    std::weak_ptr<SimulatedHIDService> service_;
    std::uint64_t id_ = 0;
};

// The device behind an interface.
class ReportResponder {
  public:
    virtual ~ReportResponder() = default;
    // The interface was plugged in with this responder.
    virtual void attach(InterfaceLink link) { (void)link; }
    // The interface was unplugged.
    virtual void detach() {}
    // A client sent a report the interface accepted. Called without any lock of the service held.
    virtual void outputReport(ReportType type, std::uint32_t reportID, std::span<const std::uint8_t> report) = 0;
};

class SimulatedHIDService final : public HIDService, public std::enable_shared_from_this<SimulatedHIDService> {
  public:
    static std::shared_ptr<SimulatedHIDService> make();
    ~SimulatedHIDService() override;

    std::vector<std::shared_ptr<HIDDevice>> copyDevices(const std::vector<MatchingDictionary>& matching) override;
    // Its managers tell of plugging and unplugging as they happen (posted to their executors).
    std::shared_ptr<HIDManager> createManager() override;

    // ---- the world ----

    // Plugs an interface in; returns its registry entry ID (never reused).
    std::uint64_t plug(InterfaceSpec spec, std::shared_ptr<ReportResponder> responder = nullptr);
    // Unplugs it: clients get their removal callback, later calls on their handles fail with
    // kIOReturnNoDevice. Unknown or already unplugged IDs are ignored.
    void unplug(std::uint64_t id);
    bool isPlugged(std::uint64_t id) const;
    std::vector<std::uint64_t> pluggedIDs() const;

    // An input report from the interface, delivered after `delay`.
    void sendInput(std::uint64_t id, std::vector<std::uint8_t> report, runtime::Duration delay = {});

    // Faults: opening answers `result` until changed (kIOReturnSuccess clears it); the next
    // `count` output reports are refused with `result`.
    void setOpenResult(std::uint64_t id, IOReturn result);
    void failOutputReports(std::uint64_t id, IOReturn result, int count = 1);

    struct SentReport {
        ReportType type = ReportType::output;
        std::uint32_t reportID = 0;
        std::vector<std::uint8_t> bytes;
        bool operator==(const SentReport&) const = default;
    };
    // Output reports the interface accepted, oldest first.
    std::vector<SentReport> sentReports(std::uint64_t id) const;
    void clearSentReports(std::uint64_t id);
    // Client handles that have the interface open now.
    int openCount(std::uint64_t id) const;
    // Handle records the service keeps for the interface (dropped ones may linger until the
    // next scan of it).
    std::size_t trackedHandleCount(std::uint64_t id) const;

    struct Core;

  private:
    SimulatedHIDService();
    std::shared_ptr<Core> core_;
    friend class InterfaceLink;
};

} // namespace platform::hid
