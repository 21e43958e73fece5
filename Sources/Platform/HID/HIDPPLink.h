#pragma once
// What sits behind a Logitech HID++ interface: a USB receiver with paired devices in slots
// 1 to 6, or one device connected directly (Bluetooth), addressed as device index 0xFF.
//
// A receiver answers for its slots: requests for a paired, connected device go to that device;
// for an empty slot it answers a HID++ 1.0 error "unknown device", for a paired device that is
// switched off or out of range a HID++ 1.0 error "resource error". A paired device that goes
// off is announced with a device-connection notification (sub ID 0x41) whose link-not-
// established bit is set; when it connects again the same notification comes without it, and
// having been reset, the device has lost its temporary diversions.

#include "Platform/HID/SimulatedHIDPPDevice.h"
#include "Platform/HID/SimulatedHIDService.h"

#include <array>
#include <memory>
#include <mutex>

namespace platform::hid {

class HIDPPLink final : public ReportResponder, public std::enable_shared_from_this<HIDPPLink> {
  public:
    static constexpr std::uint8_t directIndex = 0xFF;
    static constexpr std::uint8_t slotCount = 6;
    static constexpr std::uint8_t deviceConnection = 0x41; // sub ID of the receiver's connection notification

    static std::shared_ptr<HIDPPLink> receiver();
    static std::shared_ptr<HIDPPLink> direct(std::shared_ptr<SimulatedHIDPPDevice> device);

    // Receiver slots 1 to 6; other slots are ignored.
    void pair(std::uint8_t slot, std::shared_ptr<SimulatedHIDPPDevice> device);
    // A paired device switched off (or out of range) and on again. Coming back resets its
    // diversions and the receiver sends the connection notification.
    void setConnected(std::uint8_t slot, bool connected);
    std::shared_ptr<SimulatedHIDPPDevice> device(std::uint8_t slot) const;

    void attach(InterfaceLink link) override;
    void detach() override;
    void outputReport(ReportType type, std::uint32_t reportID, std::span<const std::uint8_t> report) override;

  private:
    explicit HIDPPLink(bool receiver) : receiver_(receiver) {}

    struct Slot {
        std::shared_ptr<SimulatedHIDPPDevice> device;
        bool connected = true;
    };
    Slot* slotFor(std::uint8_t index);
    void connectDevice(std::uint8_t index, const std::shared_ptr<SimulatedHIDPPDevice>& device);
    std::vector<std::uint8_t> connectionNotice(std::uint8_t index, const SimulatedHIDPPDevice& device,
                                               bool linked = true) const;

    const bool receiver_;
    mutable std::mutex m_;
    InterfaceLink link_;
    std::array<Slot, slotCount + 1> slots_{}; // [0] holds the directly connected device
    runtime::Duration receiverLatency_ = std::chrono::milliseconds(2);
};

} // namespace platform::hid
