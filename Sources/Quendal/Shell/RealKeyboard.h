#pragma once
// The person's own keyboard on the simulated Mac. What they type into the app's windows goes in
// through it, as the desk's keys go in through the Mac's built-in keyboard, and meets the Mac's
// event taps and hot keys before the window: a key that nothing took reaches the window as
// typed, one a hot key took (⌃⌘V opens the clipboard picker) does not, and what a tap typed in
// its place reaches the window instead. Modifiers that went down or up while none of the app's
// windows had the keys are caught up with at the next key, without reaching the window.
//
//     RealKeyboard keyboard(world.events, world.inputSources);
//     viewkit::KeyPassage p = keyboard.type(viewkit::keyDown(9, keyflag::control | keyflag::command));
//     p.asTyped;   // false: the picker's hot key took it

#include <memory>

#include "ViewKit/Keys.h"

namespace platform::events {
class SimulatedEventSystem;
class SimulatedInputDevices;
class SystemEvent;
} // namespace platform::events
namespace platform::keyboard {
class InputSources;
}

namespace shell {

class RealKeyboard {
  public:
    RealKeyboard(std::shared_ptr<platform::events::SimulatedEventSystem> events,
                 std::shared_ptr<platform::keyboard::InputSources> sources);
    ~RealKeyboard();
    RealKeyboard(const RealKeyboard&) = delete;
    RealKeyboard& operator=(const RealKeyboard&) = delete;

    // A key-down (or repeat), key-up or flags change typed into one of the app's windows: what
    // reaches that window.
    viewkit::KeyPassage type(const viewkit::KeyEvent& typed);

    // A keyboard event of the window server as the app's key window gets it: the characters the
    // key types under the Mac's keyboard layout (or the ones a posted event carries).
    static viewkit::KeyEvent keyWindowEvent(const platform::events::SystemEvent& e,
                                            const platform::keyboard::InputSources& sources);

    struct Inbox;

  private:
    // Brings the keyboard's modifiers in line with `wanted` (the main flags the window saw).
    void catchUp(std::uint64_t wanted);

    std::shared_ptr<platform::keyboard::InputSources> sources_;
    std::shared_ptr<Inbox> inbox_;
    std::unique_ptr<platform::events::SimulatedInputDevices> keyboard_;
};

} // namespace shell
