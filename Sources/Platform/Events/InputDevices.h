#pragma once
// The user's keyboard and mouse on the simulated Mac: pressing and releasing keys, buttons and
// the wheel becomes hardware events with the flags a real keyboard gives them (modifier keys as
// flags-changed events with their left/right bits, fn and keypad flags on the keys that carry
// them, caps lock as a toggle), injected into the event system.

#include "Platform/Events/EventSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform::events {

class SimulatedInputDevices {
  public:
    explicit SimulatedInputDevices(std::shared_ptr<SimulatedEventSystem> system, std::uint32_t keyboardType = 40);

    // A key goes down (repeat: an auto-repeat of a held key) or up. Modifier keys (54-63) and
    // caps lock (57) give flags-changed events.
    void keyDown(std::uint16_t keyCode, bool repeat = false);
    void keyUp(std::uint16_t keyCode);
    // Buttons 0 and 1 are the left and right buttons; others are "other" buttons.
    void buttonDown(std::uint32_t button);
    void buttonUp(std::uint32_t button);
    // A wheel with steps (continuous false) or a trackpad: lines, with the point and fixed-point
    // deltas that go with them.
    void scroll(std::int64_t lines, bool continuous = false, std::int64_t horizontal = 0);

    void setKeyboardType(std::uint32_t type);
    // Where its keys go: into `window`, a key window they are typed into (the person's real
    // keyboard typing into one of the app's own windows, SimulatedEventSystem::injectInto);
    // none: where the window server sends any keyboard's keys.
    void sendTo(SimulatedEventSystem::Receiver window);
    // The system's user key mapping (what hidutil sets): pairs of keyboard-page HID usages
    // (page in the upper 32 bits). Keys pressed afterwards arrive as their replacements.
    void setUserKeyMapping(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& mapping);
    // The flags the next event will carry.
    std::uint64_t flags() const;

    // The device-dependent bit of a modifier key; 0 for fn and other keys.
    static std::uint64_t deviceBit(std::uint16_t keyCode);

  private:
    void key(SystemEventType type, std::uint16_t keyCode, bool repeat);
    std::uint16_t mapped(std::uint16_t keyCode) const;
    std::uint64_t flagsLocked() const;

    std::shared_ptr<SimulatedEventSystem> system_;
    mutable std::mutex lock_;
    std::set<std::uint16_t> modifiersDown_;
    std::map<std::uint16_t, std::uint16_t> remap_;
    bool capsLock_ = false;
    std::uint32_t keyboardType_;
    SimulatedEventSystem::Receiver window_;
};

} // namespace platform::events
