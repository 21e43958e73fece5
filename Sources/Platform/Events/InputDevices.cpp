/*
 * Turns calls for keys, buttons and the wheel into SystemEvent objects and hands them to the event
 * system. A key press or release first goes through the user mapping, then key() updates the
 * held-modifier and caps lock state and builds the event from the result. Button and wheel events
 * read that same state through flags(), so a click made while Shift is held carries the Shift
 * flags. lock_ guards the state, and events are injected after it is released.
 */
#include "Platform/Events/InputDevices.h"

#include <map>

namespace platform::events {

namespace {

constexpr std::uint16_t kCapsLock = 57;

// Generic flag of each modifier key.
std::uint64_t genericFlag(std::uint16_t keyCode) {
    // The left and right key of a pair give the same flag; deviceBit() tells them apart. Caps lock
    // (57) gives 0 here because its flag follows a toggle, not a held key.
    switch (keyCode) {
    case 54:
    case 55: return EventFlags::command;
    case 56:
    case 60: return EventFlags::shift;
    case 58:
    case 61: return EventFlags::alternate;
    case 59:
    case 62: return EventFlags::control;
    case 63: return EventFlags::secondaryFn;
    default: return 0;
    }
}

// Relies on each modifier having a nonzero generic flag, so a key added to genericFlag() is also
// tracked as held by key().
bool isModifierKey(std::uint16_t keyCode) { return genericFlag(keyCode) != 0; }

// Keys that carry flags of their own: arrows (fn and keypad), the navigation block and the
// function keys (fn), the keypad (keypad).
std::uint64_t keyOwnFlags(std::uint16_t keyCode) {
    switch (keyCode) {
    case 123:
    case 124:
    case 125:
    // Both flags together: 0x800000 | 0x200000 = 0xA00000. These are added to the event of this
    // key alone and never stored as held modifiers.
    case 126: return EventFlags::secondaryFn | EventFlags::numericPad;
    case 114:
    case 115:
    case 116:
    case 117:
    case 119:
    case 121:
    case 122:
    case 120:
    case 99:
    case 118:
    case 96:
    case 97:
    case 98:
    case 100:
    case 101:
    case 109:
    case 103:
    case 111:
    case 105:
    case 107:
    case 113:
    case 106:
    case 64:
    case 79:
    case 80:
    case 90: return EventFlags::secondaryFn;
    case 65:
    case 67:
    case 69:
    case 71:
    case 75:
    case 76:
    case 78:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
    case 91:
    case 92:
    case 95: return EventFlags::numericPad;
    default: return 0;
    }
}

} // namespace

SimulatedInputDevices::SimulatedInputDevices(std::shared_ptr<SimulatedEventSystem> system, std::uint32_t keyboardType)
    : system_(std::move(system)), keyboardType_(keyboardType) {}

std::uint64_t SimulatedInputDevices::deviceBit(std::uint16_t keyCode) {
    // Fn (63) falls to the default: it has a generic flag but no left or right bit, so holding it
    // adds just 0x800000.
    switch (keyCode) {
    case 59: return EventFlags::deviceLeftControl;
    case 56: return EventFlags::deviceLeftShift;
    case 60: return EventFlags::deviceRightShift;
    case 55: return EventFlags::deviceLeftCommand;
    case 54: return EventFlags::deviceRightCommand;
    case 58: return EventFlags::deviceLeftAlternate;
    case 61: return EventFlags::deviceRightAlternate;
    case 62: return EventFlags::deviceRightControl;
    default: return 0;
    }
}

// The caller must hold lock_. The flags are rebuilt from the held keys each time, so releasing one
// Shift while the other is down keeps the generic flag: 56 and 60 held give 0x20006, and after 56
// is released 0x20004 remains.
std::uint64_t SimulatedInputDevices::flagsLocked() const {
    std::uint64_t f = capsLock_ ? EventFlags::alphaShift : 0;
    for (std::uint16_t k : modifiersDown_) f |= genericFlag(k) | deviceBit(k);
    return f;
}

std::uint64_t SimulatedInputDevices::flags() const {
    // std::mutex is not recursive, so code already holding lock_ must call flagsLocked() instead
    // of this method.
    std::lock_guard guard(lock_);
    return flagsLocked();
}

void SimulatedInputDevices::setKeyboardType(std::uint32_t type) {
    std::lock_guard guard(lock_);
    keyboardType_ = type;
}

void SimulatedInputDevices::sendTo(SimulatedEventSystem::Receiver window) {
    std::lock_guard guard(lock_);
    // An empty receiver sends later keys back through inject(). Buttons and the wheel do not look
    // at window_.
    window_ = std::move(window);
}

namespace {
// Keyboard-page HID usages (page 7) of the keys a user key mapping names, with their virtual
// key codes.
const std::map<std::uint32_t, std::uint16_t>& usageCodes() {
    // Built once on first use and constant afterwards, so it is read without lock_.
    static const std::map<std::uint32_t, std::uint16_t> table{
        {0x04, 0},   {0x05, 11},  {0x06, 8},   {0x07, 2},   {0x08, 14},  {0x09, 3},   {0x0A, 5},   {0x0B, 4},
        {0x0C, 34},  {0x0D, 38},  {0x0E, 40},  {0x0F, 37},  {0x10, 46},  {0x11, 45},  {0x12, 31},  {0x13, 35},
        {0x14, 12},  {0x15, 15},  {0x16, 1},   {0x17, 17},  {0x18, 32},  {0x19, 9},   {0x1A, 13},  {0x1B, 7},
        {0x1C, 16},  {0x1D, 6},   {0x28, 36},  {0x29, 53},  {0x2A, 51},  {0x2B, 48},  {0x2C, 49},  {0x39, 57},
        {0x3A, 122}, {0x3B, 120}, {0x3C, 99},  {0x3D, 118}, {0x3E, 96},  {0x3F, 97},  {0x40, 98},  {0x41, 100},
        {0x42, 101}, {0x43, 109}, {0x44, 103}, {0x45, 111}, {0x4F, 124}, {0x50, 123}, {0x51, 125}, {0x52, 126},
        {0x68, 105}, {0x69, 107}, {0x6A, 113}, {0x6B, 106}, {0x6C, 64},  {0x6D, 79},  {0x6E, 80},  {0x6F, 90},
        {0xE0, 59},  {0xE1, 56},  {0xE2, 58},  {0xE3, 55},  {0xE4, 62},  {0xE5, 60},  {0xE6, 61},  {0xE7, 54},
    };
    return table;
}
} // namespace

// Replaces the whole mapping, so an empty list clears it. Example: the pair 0x700000039 to
// 0x7000000E0 has page 7 on both sides and usages 0x39 and 0xE0, which give key codes 57 and 59,
// so caps lock then acts as left Control.
void SimulatedInputDevices::setUserKeyMapping(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& mapping) {
    std::map<std::uint16_t, std::uint16_t> codes;
    const auto& table = usageCodes();
    for (const auto& [src, dst] : mapping) {
        // A pair with either side outside the keyboard page is skipped; the remaining pairs still
        // apply.
        if ((src >> 32) != 7 || (dst >> 32) != 7) continue;
        auto from = table.find(static_cast<std::uint32_t>(src & 0xFFFFFFFF));
        auto to = table.find(static_cast<std::uint32_t>(dst & 0xFFFFFFFF));
        // A usage that is not in the table drops its pair. emplace keeps the existing entry, so
        // when a source key appears twice the first pair wins.
        if (from != table.end() && to != table.end()) codes.emplace(from->second, to->second);
    }
    // The new map is built before locking, so a key event sees either the old mapping or the
    // complete new one.
    std::lock_guard guard(lock_);
    remap_ = std::move(codes);
}

std::uint16_t SimulatedInputDevices::mapped(std::uint16_t keyCode) const {
    std::lock_guard guard(lock_);
    // One lookup, never chained: with A mapped to B and B to A, the two keys swap instead of
    // looping.
    auto it = remap_.find(keyCode);
    return it == remap_.end() ? keyCode : it->second;
}

void SimulatedInputDevices::keyDown(std::uint16_t keyCode, bool repeat) {
    // Mapping comes before key() sorts out modifiers, so the replacement code decides whether the
    // event is a flags change and which flags it carries.
    key(SystemEventType::keyDown, mapped(keyCode), repeat);
}

void SimulatedInputDevices::keyUp(std::uint16_t keyCode) { key(SystemEventType::keyUp, mapped(keyCode), false); }

void SimulatedInputDevices::key(SystemEventType type, std::uint16_t keyCode, bool repeat) {
    SystemEvent e;
    SimulatedEventSystem::Receiver window;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock because sendTo() may replace it from another thread before the
        // injection below.
        window = window_;
        const bool down = type == SystemEventType::keyDown;
        if (keyCode == kCapsLock || isModifierKey(keyCode)) {
            if (repeat) return; // modifier keys do not repeat
            if (keyCode == kCapsLock) {
                if (!down) return; // the toggle happens on the press
                capsLock_ = !capsLock_;
            } else if (down) {
                // A set, so a second press without a release adds nothing, and one release clears
                // the key.
                modifiersDown_.insert(keyCode);
            } else {
                modifiersDown_.erase(keyCode);
            }
            e.type = SystemEventType::flagsChanged;
            // Computed after the state change: a modifier's press carries its own bits and its
            // release no longer does. Pressing left Command alone gives 0x100008, releasing it
            // gives 0.
            e.flags = flagsLocked();
        } else {
            e.type = type;
            // Held modifiers plus the key's own flags: left arrow with left Shift down gives
            // 0x20002 | 0xA00000 = 0xA20002.
            e.flags = flagsLocked() | keyOwnFlags(keyCode);
            if (repeat && down) e.setIntegerField(EventField::keyboardAutorepeat, 1);
        }
        e.setIntegerField(EventField::keyboardKeycode, keyCode);
        e.setIntegerField(EventField::keyboardType, keyboardType_);
    }
    // lock_ is free from here on, so code that the injection runs on this thread can call flags()
    // or keyDown() without deadlocking.
    e.location = system_->pointerLocation();
    if (window) system_->injectInto(std::move(e), std::move(window));
    else system_->inject(std::move(e));
}

void SimulatedInputDevices::buttonDown(std::uint32_t button) {
    SystemEvent e;
    // Buttons 2 and up share one event type, so mouseButtonNumber is what tells them apart.
    e.type = button == 0   ? SystemEventType::leftMouseDown
             : button == 1 ? SystemEventType::rightMouseDown
                           : SystemEventType::otherMouseDown;
    e.flags = flags();
    e.location = system_->pointerLocation();
    e.setIntegerField(EventField::mouseButtonNumber, button);
    e.setIntegerField(EventField::mouseClickState, 1);
    system_->inject(std::move(e));
}

void SimulatedInputDevices::buttonUp(std::uint32_t button) {
    SystemEvent e;
    e.type = button == 0   ? SystemEventType::leftMouseUp
             : button == 1 ? SystemEventType::rightMouseUp
                           : SystemEventType::otherMouseUp;
    // Read at the release, so a modifier let go between press and release is missing here though
    // the press carried it.
    e.flags = flags();
    e.location = system_->pointerLocation();
    e.setIntegerField(EventField::mouseButtonNumber, button);
    e.setIntegerField(EventField::mouseClickState, 1);
    system_->inject(std::move(e));
}

// Three lines give a line delta of 3, a point delta of 30 and a fixed-point delta of 3.0; negative
// values keep their sign. continuous sets its own field and leaves the deltas as they are.
void SimulatedInputDevices::scroll(std::int64_t lines, bool continuous, std::int64_t horizontal) {
    SystemEvent e;
    e.type = SystemEventType::scrollWheel;
    e.flags = flags();
    e.location = system_->pointerLocation();
    // One line is ten points on a wheel with steps.
    e.setIntegerField(EventField::scrollDeltaAxis1, lines);
    e.setIntegerField(EventField::scrollDeltaAxis2, horizontal);
    e.setIntegerField(EventField::scrollPointDeltaAxis1, lines * 10);
    e.setIntegerField(EventField::scrollPointDeltaAxis2, horizontal * 10);
    e.setDoubleField(EventField::scrollFixedPtDeltaAxis1, static_cast<double>(lines));
    e.setDoubleField(EventField::scrollFixedPtDeltaAxis2, static_cast<double>(horizontal));
    e.setIntegerField(EventField::scrollIsContinuous, continuous ? 1 : 0);
    system_->inject(std::move(e));
}

} // namespace platform::events
