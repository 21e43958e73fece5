#pragma once
// Qt keyboard and mouse events as the application's events (ViewKit/Keys.h): virtual key
// codes of the Mac keyboard layout, and modifier flags. Ctrl is the platform's Command key
// here (as in the shortcuts), Meta its Control key.

#include <cstdint>
#include <functional>
#include <optional>

#include "ViewKit/Keys.h"

class QKeyEvent;
class QMouseEvent;

namespace viewkitqt {

// The virtual key code of a Qt key (Qt::Key); none for a key without one.
std::optional<std::uint16_t> macKeyCode(int qtKey);
// The Qt key (Qt::Key) of a virtual key code with these flags (Shift-Tab is Qt's Backtab); none
// for a code without one.
std::optional<int> qtKeyOf(std::uint16_t code, std::uint64_t flags = 0);
// The modifier flags of Qt::KeyboardModifiers.
std::uint64_t macFlags(int qtModifiers);
// Whether a Qt key is a modifier key, and its flag.
std::optional<std::uint64_t> modifierFlagOf(int qtKey);
// A key-down (or flags-changed, for a modifier key pressed or released) event; none for a
// release of an ordinary key.
std::optional<viewkit::KeyEvent> appEvent(const QKeyEvent& e);
// An other-mouse-button press (middle, back, forward, ...); none for the left and right buttons.
std::optional<viewkit::KeyEvent> otherMouseEvent(const QMouseEvent& e);
// A key-down as Qt would send it, for the tests and callers that have only Qt's values.
viewkit::KeyEvent appKeyDown(int qtKey, int qtModifiers, const std::string& text);
// What the keyboard did: a key-down (or a repeat of one), a key-up or a flags change; none for
// a key without a virtual key code and for the releases Qt reports between a key's repeats.
std::optional<viewkit::KeyEvent> keyboardEvent(const QKeyEvent& e);

// The way every key typed into the app's windows takes before the window sees it (windows that
// stand outside the app excepted, QtWindow::setStandsOutside): the simulated Mac's event path,
// its taps and then its hot keys (the shell puts it in place). A key that does not reach the
// window as typed is swallowed, and what came in its place is typed into the window as
// QtHost::typeKey does. None: keys reach the windows as typed. Main thread.
using KeyboardPath = std::function<viewkit::KeyPassage(const viewkit::KeyEvent& typed)>;
void setKeyboardPath(KeyboardPath path);

} // namespace viewkitqt
