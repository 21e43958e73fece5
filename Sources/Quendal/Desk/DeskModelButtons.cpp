// The simulated desk's Logitech mouse and keyboard: their controls pressed as the devices do it.
// A control an app diverted reports over HID++ (the device's own notification, which the app's
// hub reads); any other acts as the device's own button or key, through the event system.
#include "Quendal/Desk/DeskModel.h"

#include <array>

#include "InputCore/KeyLabel.h"
#include "LogitechCore/Reprog.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/HID/LogitechDemo.h"

namespace desk {

namespace hid = platform::hid;

namespace {

// The mouse's own buttons: a control of the mouse that is not diverted is that mouse button.
std::optional<std::uint32_t> mouseButton(std::uint16_t cid) {
    switch (cid) {
    case hid::demo::leftButton: return 0;
    case hid::demo::rightButton: return 1;
    case hid::demo::middleButton: return 2;
    case hid::demo::backButton: return 3;
    case hid::demo::forwardButton: return 4;
    default: return std::nullopt;
    }
}

// The keyboard's controls sit on its top row, one per function key from F1 on: one that is not
// diverted types its key.
constexpr std::array<std::uint16_t, 12> functionKeys = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

// What the desk's button for a mouse control reads.
std::string shortName(std::uint16_t cid) {
    switch (cid) {
    case hid::demo::leftButton: return "Left";
    case hid::demo::rightButton: return "Right";
    case hid::demo::middleButton: return "Middle";
    case hid::demo::backButton: return "Back";
    case hid::demo::forwardButton: return "Forward";
    case hid::demo::gestureButton: return "Gesture";
    case hid::demo::smartShiftButton: return "SmartShift";
    case hid::demo::dpiSwitch: return "DPI switch";
    default: return logitechcore::Reprog::name(cid);
    }
}

} // namespace

void DeskModel::readButtonDevices(DeskState& s) const {
    if (!services_.hid) return;
    for (Gear gear : {Gear::logitechMouse, Gear::logitechKeyboard}) {
        const auto device = logitechDevice(gear);
        if (!device) continue;
        DeviceRow row;
        row.gear = gear;
        row.name = device->spec().name;
        row.connected = gearRow(gear).connected;
        const auto diverted = device->divertedControls();
        for (const auto& c : device->spec().controls) {
            ControlRow control;
            control.cid = c.cid;
            control.diverted = diverted.contains(c.cid);
            if (gear == Gear::logitechMouse) {
                control.button = mouseButton(c.cid);
                control.name = shortName(c.cid);
            } else if (c.position >= 1 && c.position <= functionKeys.size()) {
                control.keyCode = functionKeys[c.position - 1];
                control.name = inputcore::KeyLabel::name(*control.keyCode);
            } else {
                control.name = logitechcore::Reprog::name(c.cid);
            }
            row.controls.push_back(std::move(control));
        }
        s.buttonDevices.push_back(std::move(row));
    }
}

bool DeskModel::pressControl(Gear gear, std::uint16_t cid) {
    const auto device = logitechDevice(gear);
    if (!device || !services_.hid || !gearRow(gear).connected) return false;
    std::optional<ControlRow> control;
    for (const auto& d : state().buttonDevices)
        if (d.gear == gear)
            for (const auto& c : d.controls)
                if (c.cid == cid) control = c;
    if (!control) return false;

    useSystemKeyMapping();
    auto* input = typingKeyboard();
    // The device decides: a control it acted on natively is kept in its own list.
    const auto before = device->nativeEvents().size();
    device->press(cid);
    const bool native = device->nativeEvents().size() > before;
    if (native && input) {
        if (control->button) input->buttonDown(*control->button);
        else if (control->keyCode) input->keyDown(*control->keyCode);
    }
    device->release(cid);
    if (native && input) {
        if (control->button) input->buttonUp(*control->button);
        else if (control->keyCode) input->keyUp(*control->keyCode);
    }

    const std::string what = (control->keyCode ? control->name + " (" + logitechcore::Reprog::name(cid) + ")"
                                               : logitechcore::Reprog::name(cid)) +
                             " on " + device->spec().name;
    const std::string kind = gear == Gear::logitechMouse ? "the mouse" : "the keyboard";
    if (!native)
        buttonNote_ = what + ": diverted, so " + kind + " reported it over HID++ to the app that took it over.";
    else if (control->button)
        buttonNote_ = what + ": not diverted, so the mouse sent " +
                      (*control->button == 0   ? std::string("a left click")
                       : *control->button == 1 ? std::string("a right click")
                                               : "button " + std::to_string(*control->button)) +
                      " to the Mac.";
    else if (control->keyCode) buttonNote_ = what + ": not diverted, so the keyboard typed " + control->name + ".";
    else buttonNote_ = what + ": not diverted; it acts on " + kind + " itself and sends nothing to the Mac.";
    refresh();
    return true;
}

} // namespace desk
