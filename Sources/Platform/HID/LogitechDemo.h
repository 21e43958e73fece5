#pragma once
// The Logitech gear of the demo desk, as data the tests share: a mouse on Bluetooth and a
// keyboard behind a USB receiver, each with its HID interfaces (the standard ones and the
// vendor HID++ one); beside them a plain USB keyboard of another maker.

#include "Platform/HID/HIDPPLink.h"
#include "Platform/HID/SimulatedHIDPPDevice.h"
#include "Platform/HID/SimulatedHIDService.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::hid::demo {

inline constexpr std::int64_t logitechVendorID = 0x046D;
inline constexpr std::int64_t receiverProductID = 0xC548;
inline constexpr std::int64_t mouseProductID = 0xB034;
inline constexpr std::int64_t vendorPageReceiver = 0xFF00;
inline constexpr std::int64_t vendorPageBluetooth = 0xFF43;

// Control IDs of the demo mouse.
inline constexpr std::uint16_t leftButton = 0x0050;
inline constexpr std::uint16_t rightButton = 0x0051;
inline constexpr std::uint16_t middleButton = 0x0052;
inline constexpr std::uint16_t backButton = 0x0053;
inline constexpr std::uint16_t forwardButton = 0x0056;
inline constexpr std::uint16_t gestureButton = 0x00C3;
inline constexpr std::uint16_t smartShiftButton = 0x00C4;
inline constexpr std::uint16_t dpiSwitch = 0x00D7;

HIDPPDeviceSpec mouseSpec();    // "MX Master 3S": eight controls, six of them divertable
HIDPPDeviceSpec keyboardSpec(); // "MX Keys S": function-row controls

// The HID interfaces of a USB receiver (keyboard, mouse, consumer and the HID++ one) and of a
// Bluetooth mouse (mouse and HID++). The HID++ interface comes last.
std::vector<InterfaceSpec> receiverInterfaces(std::int64_t locationID = 0x14200000);
std::vector<InterfaceSpec> bluetoothInterfaces(const std::string& product, std::int64_t productID,
                                               std::int64_t locationID = 0x3A7B1C00);

struct PluggedReceiver {
    std::shared_ptr<HIDPPLink> link;
    std::vector<std::uint64_t> interfaces; // registry IDs; the HID++ one is last
    std::uint64_t hidppInterface() const { return interfaces.back(); }
};
struct PluggedDirect {
    std::shared_ptr<SimulatedHIDPPDevice> device;
    std::shared_ptr<HIDPPLink> link;
    std::vector<std::uint64_t> interfaces;
    std::uint64_t hidppInterface() const { return interfaces.back(); }
};

// Plugs in a receiver with the given devices paired in slots 1, 2, ...
PluggedReceiver plugReceiver(SimulatedHIDService& hid, std::vector<std::shared_ptr<SimulatedHIDPPDevice>> devices,
                             std::int64_t locationID = 0x14200000);
// Connects a device over Bluetooth.
PluggedDirect plugBluetooth(SimulatedHIDService& hid, std::shared_ptr<SimulatedHIDPPDevice> device,
                            std::int64_t productID = mouseProductID, std::int64_t locationID = 0x3A7B1C00);
void unplug(SimulatedHIDService& hid, const std::vector<std::uint64_t>& interfaces);

// A plain USB keyboard of another maker beside the Logitech gear (it speaks no HID++).
InterfaceSpec usbKeyboardInterface(std::int64_t locationID = 0x14300000);

struct Desk {
    PluggedReceiver receiver; // the keyboard in slot 1
    std::shared_ptr<SimulatedHIDPPDevice> keyboard;
    PluggedDirect mouse;           // on Bluetooth
    std::uint64_t usbKeyboard = 0; // registry ID of the plain USB keyboard's interface
};
// The demo desk's Logitech gear, and the plain USB keyboard.
Desk populate(SimulatedHIDService& hid);

} // namespace platform::hid::demo
