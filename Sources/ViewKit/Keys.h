#pragma once
// Keys: the key event views and monitors see, the virtual key codes and modifier flags the
// rules use, and what handling a key did. The rules themselves (Host::handleKey) are the same
// for the headless test host and the Qt backend:
//
//   1. the application's local monitors (platform::events::localEventMonitors()) see the key
//      first and may swallow it;
//   2. key handlers (`.onKeyPress`) on the focused view and then on the views around it, in
//      the top sheet or popover (else the window);
//   3. Tab and Shift-Tab move the focus through the focusable views of that scope, wrapping;
//   4. Space presses the focused button, flips the focused switch or disclosure row, opens the
//      focused menu or pop-up picker (Presenter::openMenu) and follows the focused link;
//   5. Return (or keypad Enter): the focused text field's submit action when it has one, the
//      focused link, else the enabled default button (`KeyboardShortcut::defaultAction()`) of
//      that scope;
//   6. Escape: the enabled button with the Escape shortcut, else a cancel-role button, of that
//      scope; else the top sheet or popover closes (unless it refuses dismissal);
//   7. any other key with Command, Option or Control: the button with that shortcut;
//   8. the arrow keys on the focused slider move it one of its own steps (a slider without a
//      step: a hundredth of its range, rounded to 1, 2 or 5 times a power of ten), Home and
//      End to its ends; the arrows up and down on the focused stepper step it as its arrows
//      do. Keys on a slider are an edit (its onEditingChanged): it begins with the first key
//      and ends keyEditPause seconds after the last, or at once when the focus moves on or
//      another control's edit begins, so a page that acts when an edit ends acts on keys too.
//      On the focused segmented picker or radio group, left and up choose the option before
//      the chosen one, right and down the one after (stopping at the ends); on the focused
//      pop-up picker up and down do so; down opens the focused menu.
// Tab brings the view it focuses into view in the scroll views around it. Nothing behind the
// top sheet or popover answers a key.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Events/LocalEventMonitor.h"

namespace viewkit {

using KeyEvent = platform::events::AppEvent;

namespace keycode {
inline constexpr std::uint16_t a = 0;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t home = 115;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t end = 119;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
} // namespace keycode

namespace keyflag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
inline constexpr std::uint64_t main = shift | control | option | command; // 0x1E0000
} // namespace keyflag

// A key-down event for a virtual key with the given flags and characters.
KeyEvent keyDown(std::uint16_t code, std::uint64_t flags = 0, std::string characters = {});

// How long after the last key a slider's keyboard edit ends (rule 8).
inline constexpr double keyEditPause = 0.6;

// What a key handler did with a key.
enum class KeyResult : std::uint8_t { ignored, handled };

// What handling a key did, by the rule that took it.
enum class KeyOutcome : std::uint8_t {
    none,       // nothing took it: the backend's default applies
    monitor,    // a local monitor swallowed it
    handler,    // a view's key handler took it
    focusMoved, // Tab or Shift-Tab
    pressed,    // Space on the focused button, switch or disclosure row; Space or Return on a link
    opened,     // Space or an arrow opened the focused menu or pop-up picker
    submitted,  // Return in a text field with a submit action
    shortcut,   // a button with that key (Return, Escape or another shortcut)
    dismissed,  // Escape closed the top sheet or popover
    refused,    // Escape on a sheet or popover that refuses dismissal (taken, nothing changes)
    stepped,    // an arrow, Home or End moved the focused slider, stepper or picker
};
const char* keyOutcomeName(KeyOutcome o);

// What a key typed on the person's keyboard into a window met before the window sees it (the
// system's keyboard path: its event taps, then its hot keys): it reaches the window as typed,
// or else the events in `instead` do, in order (none: the system took it, a hot key say).
struct KeyPassage {
    bool asTyped = true;
    std::vector<KeyEvent> instead;
};
inline bool taken(KeyOutcome o) { return o != KeyOutcome::none; }

struct Node;
// Whether the sheet or popover at `presentation` refuses to be dismissed now: a view in it (not
// in a presentation of its own) has its dismissal disabled. Escape's rule (6) asks it, as does
// every other way a host dismisses a presentation.
bool refusesDismissal(const Node& presentation);

} // namespace viewkit
