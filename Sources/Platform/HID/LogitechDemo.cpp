/*
 * Builds the specs of two simulated HID++ devices and of the HID interfaces around them, then
 * plugs them into a simulated service. The plug functions make a link, hand it to the service with
 * the last interface in the list, and return the registry IDs that unplug takes later. populate
 * runs the whole chain for one desk.
 */
#include "Platform/HID/LogitechDemo.h"

namespace platform::hid::demo {

using namespace hidpp;

namespace {
constexpr std::uint8_t mouseFlags = flagMouse | flagReprogrammable | flagDivertable;
constexpr std::uint8_t keyFlags = flagFnKey | flagReprogrammable | flagDivertable;
} // namespace

HIDPPDeviceSpec mouseSpec() {
    HIDPPDeviceSpec s;
    s.name = "MX Master 3S";
    s.deviceType = 3;
    s.protocolMajor = 4;
    s.protocolMinor = 5;
    s.wirelessPID = 0xB034;
    // Order matters: an entry's place decides the feature index a client must use, counting from 1
    // because 0 is the root. 0x1B04 is seventh here, so it answers at index 7.
    s.features = {{0x0001}, {0x0003}, {0x0005}, {0x1D4B}, {0x0020}, {0x1000}, {0x1B04, 0, 5}, {0x1E00, 0x40},
                  {0x2201}, {0x2110}, {0x2121}, {0x2150}, {0x1814}, {0x00C2}, {0x1802, 0x40}};
    // Left and right carry flagMouse alone, so a request to divert them is refused with an error.
    s.controls = {
        {leftButton, 0x0038, flagMouse, 0, 1, 0},
        {rightButton, 0x0039, flagMouse, 0, 1, 0},
        {middleButton, 0x003A, mouseFlags, 0, 3, 0x03},
        {backButton, 0x003C, mouseFlags | flagPersistentlyDivertable, 0, 2, 0x03},
        {forwardButton, 0x003E, mouseFlags | flagPersistentlyDivertable, 0, 2, 0x03},
        {gestureButton, 0x00A9, mouseFlags | flagPersistentlyDivertable, 0, 3, 0x03},
        {smartShiftButton, 0x009D, mouseFlags, 0, 3, 0x03},
        {dpiSwitch, 0x00B4, mouseFlags, 0, 4, 0},
    };
    return s;
}

HIDPPDeviceSpec keyboardSpec() {
    HIDPPDeviceSpec s;
    s.name = "MX Keys S";
    s.deviceType = 0;
    s.protocolMajor = 4;
    s.protocolMinor = 5;
    s.wirelessPID = 0xB378;
    // The same 0x1B04 sits ninth here and gets index 9, so clients have to look indexes up per
    // device.
    s.features = {{0x0001}, {0x0003},       {0x0005}, {0x1D4B}, {0x0020}, {0x1000}, {0x1814},
                  {0x1982}, {0x1B04, 0, 4}, {0x40A3}, {0x4521}, {0x4530}, {0x00C2}};
    // The last control lacks flagDivertable, so it can't be diverted.
    s.controls = {
        {0x00C7, 0x00C7, keyFlags, 1},
        {0x00C8, 0x00C8, keyFlags, 2},
        {0x00E0, 0x00E0, keyFlags, 3},
        {0x00E3, 0x00E3, keyFlags, 4},
        {0x0103, 0x0103, keyFlags, 5},
        {0x0104, 0x0104, keyFlags, 6},
        {0x00E4, 0x00E4, flagFnKey | flagReprogrammable, 7},
    };
    return s;
}

std::vector<InterfaceSpec> receiverInterfaces(std::int64_t locationID) {
    auto base = [&](std::int64_t page, std::int64_t usage) {
        InterfaceSpec i;
        i.vendorID = logitechVendorID;
        i.productID = receiverProductID;
        i.product = "USB Receiver";
        i.manufacturer = "Logitech";
        i.transport = "USB";
        i.primaryUsagePage = page;
        i.primaryUsage = usage;
        i.locationID = locationID;
        return i;
    };
    // The HID++ interface has to stay last: plugReceiver gives the link to the last entry, and
    // hidppInterface() returns the last ID.
    return {base(kHIDPage_GenericDesktop, kHIDUsage_GD_Keyboard), base(kHIDPage_GenericDesktop, kHIDUsage_GD_Mouse),
            base(kHIDPage_Consumer, kHIDUsage_Csmr_ConsumerControl), base(vendorPageReceiver, 0x0001)};
}

std::vector<InterfaceSpec> bluetoothInterfaces(const std::string& product, std::int64_t productID,
                                               std::int64_t locationID) {
    auto base = [&](std::int64_t page, std::int64_t usage) {
        InterfaceSpec i;
        i.vendorID = logitechVendorID;
        i.productID = productID;
        i.product = product;
        i.manufacturer = "Logitech";
        i.transport = "Bluetooth Low Energy";
        i.primaryUsagePage = page;
        i.primaryUsage = usage;
        i.locationID = locationID;
        return i;
    };
    return {base(kHIDPage_GenericDesktop, kHIDUsage_GD_Mouse), base(vendorPageBluetooth, 0x0202)};
}

PluggedReceiver plugReceiver(SimulatedHIDService& hid, std::vector<std::shared_ptr<SimulatedHIDPPDevice>> devices,
                             std::int64_t locationID) {
    PluggedReceiver r;
    r.link = HIDPPLink::receiver();
    // Slots start at 1 since slot 0 belongs to a directly connected device; given seven devices,
    // the seventh is left unpaired.
    std::uint8_t slot = 1;
    for (auto& d : devices)
        if (slot <= HIDPPLink::slotCount) r.link->pair(slot++, d);
    auto specs = receiverInterfaces(locationID);
    // With four specs only i = 3 gets the link; the other three are plugged in with a null
    // responder.
    for (std::size_t i = 0; i < specs.size(); ++i)
        r.interfaces.push_back(hid.plug(specs[i], i + 1 == specs.size() ? r.link : nullptr));
    return r;
}

// The device must not be null, as its name becomes the product string of both interfaces.
PluggedDirect plugBluetooth(SimulatedHIDService& hid, std::shared_ptr<SimulatedHIDPPDevice> device,
                            std::int64_t productID, std::int64_t locationID) {
    PluggedDirect d;
    d.device = device;
    d.link = HIDPPLink::direct(device);
    auto specs = bluetoothInterfaces(device->spec().name, productID, locationID);
    for (std::size_t i = 0; i < specs.size(); ++i)
        d.interfaces.push_back(hid.plug(specs[i], i + 1 == specs.size() ? d.link : nullptr));
    return d;
}

void unplug(SimulatedHIDService& hid, const std::vector<std::uint64_t>& interfaces) {
    for (auto id : interfaces) hid.unplug(id);
}

InterfaceSpec usbKeyboardInterface(std::int64_t locationID) {
    InterfaceSpec i;
    i.vendorID = 0x2F1A;
    i.productID = 0x0B21;
    i.product = "Orrin K2 Keyboard";
    i.manufacturer = "Orrin";
    i.transport = "USB";
    i.primaryUsagePage = kHIDPage_GenericDesktop;
    i.primaryUsage = kHIDUsage_GD_Keyboard;
    i.locationID = locationID;
    i.maxOutputReportSize = 1; // the lock lights
    return i;
}

Desk populate(SimulatedHIDService& hid) {
    Desk desk;
    // Kept in the desk because PluggedReceiver, unlike PluggedDirect, has no field for its
    // devices.
    desk.keyboard = SimulatedHIDPPDevice::make(keyboardSpec());
    desk.receiver = plugReceiver(hid, {desk.keyboard});
    // The default location IDs keep the three pieces of hardware apart: 0x14200000, 0x3A7B1C00 and
    // 0x14300000.
    desk.mouse = plugBluetooth(hid, SimulatedHIDPPDevice::make(mouseSpec()));
    desk.usbKeyboard = hid.plug(usbKeyboardInterface());
    return desk;
}

} // namespace platform::hid::demo
