#pragma once
// A top-level window showing a view tree: the main window, the menu-bar drawer and the
// stand-in for a tray item share it. Keys the focused control leaves alone go to the tree
// (Return presses the default button, Escape the cancel button or closes a sheet).
//
// Where no window manager runs (see windowManagerRuns), a window other than a cover draws a
// title strip of its own above its content: its title, a close control that closes it as the
// user's close does, and dragging the strip moves it; Escape left by the key rules closes it
// too, unless it is one the person works in (setClosesOnEscape). Each time it is shown it is
// placed apart from the app's other shown windows, within the usable part of its screen and
// clear of the tray item (see WindowPlacement): where it was put is the place it asks for, at the
// size it was made for (resize, setFrame) however small it was placed before, and a drawer stays
// where it was put (under the tray item), the others making room; where the open drawer leaves
// no room apart from every window, a window goes apart from the windows, under the drawer. A
// window made smaller to make room, or placed smaller than it asked, gets the room back when the
// window that took it goes; one placed over another for want of room is put apart again then.
// Moved while shown (moveTo, setFrame), it is put apart again. A window with a sheet, panel or
// alert up hands the keys on to that (the newest modal one first) when it comes forward.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewKit/Geometry.h"
#include "ViewKitQt/QtHost.h"

class QWidget;

namespace viewkitqt {

class QtWindow {
  public:
    enum class Style {
        standard, // a titled, resizable window
        drawer,   // frameless, above other windows, hidden when it loses the focus
        floating, // frameless, small, always above other windows
        panel,    // a floating key panel: frameless, above other windows, takes the keys
                  // without a title bar and closes (hides) when it loses the focus
        cover,    // borderless, above every other window (menu bar and dock included):
                  // a full-screen patch on one screen (see cover())
    };
    // The screens, in the system's order.
    struct ScreenInfo {
        std::string name;
        viewkit::Rect frame;     // the whole screen
        viewkit::Rect available; // without panels and docks
    };
    static std::vector<ScreenInfo> screens();

    QtWindow(std::string title, viewkit::Size size, Style style = Style::standard);
    ~QtWindow();
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    QtHost& host();
    QWidget* widget() const;

    // Orders the window in front; with `activate` also restores it when minimised, activates
    // the application and gives the window the keyboard focus.
    void show(bool activate);
    void hide();
    bool isVisible() const;
    // The active window, or the last of the app's own windows to be active while the active one
    // now stands outside the app (see setStandsOutside).
    bool isActive() const;
    // A window that stands outside the app's own windows (the simulated desk around it): while
    // it is active, the app's last active window keeps its key status, and drawers and panels
    // stay open.
    void setStandsOutside(bool outside);
    // Whether Escape left by the key rules closes a window with its own title strip (true
    // unless set): a window the person works in, closed only by its control, sets false.
    void setClosesOnEscape(bool closes);
    viewkit::Rect frame() const;
    std::string screenName() const;
    viewkit::Rect screenFrame() const; // the available area of the window's screen
    // The content's size (the window's own title strip comes on top).
    void resize(viewkit::Size size);
    void moveTo(viewkit::Point topLeft);
    // The window's outer frame (as frame() reads it), its own title strip included; under a
    // window manager the manager's frame comes around the window within it. A frame read and
    // set again changes nothing. Shown and placing itself, the window is put apart again.
    void setFrame(viewkit::Rect frame);
    // The same, kept exactly where asked even over another window, as a window server puts a
    // window that an accessibility request moves.
    void setFrameAsAsked(viewkit::Rect frame);
    // The outer frame's size for content of `content`'s size: the title strip and the window
    // manager's frame added.
    viewkit::Size frameSizeFor(viewkit::Size content) const;
    viewkit::Size contentSize() const;
    void setMinimumSize(viewkit::Size size);
    // The smallest content size the window is of use at (its minimum size unless given): where
    // no window manager runs, it is never placed smaller, nor made smaller to make room.
    void setUsableSize(viewkit::Size size);
    // The content size at which it shows all it holds (larger than its usable size): where no
    // window manager runs, it is placed at least that large where the others can make room for
    // it, else as small as its usable size; `kept`: nor is it made smaller than that to make
    // room for another.
    void setRoomySize(viewkit::Size size, bool kept);
    void setColorScheme(viewkit::ColorScheme scheme);
    // Puts the window over the whole of the named screen (false when there is no such screen).
    bool cover(const std::string& screenName);
    // Centres the window on the available part of the named screen (else the primary one),
    // raised by `raise` of that height (0.1: a tenth above the centre).
    void centreOn(const std::string& screenName, double raise = 0);

    // Called after the user closed the window (it is hidden, not destroyed).
    void setOnUserClose(std::function<void()> f);
    // Called when a drawer-style window lost the focus and hid itself.
    void setOnAutoHide(std::function<void()> f);

    // Lays out what is pending and writes the window's content to a PNG file.
    bool renderToPNG(const std::string& path, std::string* error = nullptr);

    struct Impl;

  private:
    void keepApartIfShown();
    std::unique_ptr<Impl> impl_;
};

// Whether the window of `w`, or the window it is presented over, stands outside the app's own
// (QtWindow::setStandsOutside).
bool standsOutsideApp(const QWidget* w);

// The newest modal dialog shown over `window` (a panel or an alert it, or a sheet of it,
// presented), none without one.
QWidget* modalOver(const QWidget* window);
// What takes the keys in place of `window`: the modal dialog over it, else its sheet; none
// without either.
QWidget* keyTakerOver(const QWidget* window);

// Where no window manager runs, gives the keys to the shown window of the app that had them
// last (which hands them on to what it presents), as a window manager gives them to the window
// below; used when what had them went with the window it stood over. Nothing where a window
// manager runs, or while a shown window of the app has them.
void keysToTheLastShownWindow();

// Where no window manager runs, gives a dialog of the app (an open or save panel) the title
// strip its windows draw: its title, a close control that closes it as its Cancel does, and
// dragging the strip moves it. Nothing where a window manager runs.
void wearTitleStrip(QWidget* dialog);

// The key panel shown now (a window of the panel style), none without one.
QWidget* shownKeyPanel();

// Hides the mouse pointer over the application's windows; each hide needs one show.
void hidePointer();
void showPointer();
int pointerHideCount();

// The height of the screen area the focused window may use: none without a focused window, or
// without a Qt application (pages under the headless host).
std::optional<double> focusWindowAvailableHeight();
// Sounds the desktop's alert, when a Qt application runs.
void beep();

} // namespace viewkitqt
