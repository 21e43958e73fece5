#pragma once
// What the shell asks of the window system: a main window and a menu-bar drawer that show a
// view tree, and the menu-bar item. The app uses Qt's (QtWindowSystem); page tests use a
// headless one over the view layer's test host. Pages that open windows of their own (the
// effect editors, the simulated desk) are handed the shell's.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/Published.h"
#include "ViewKit/Element.h"
#include "ViewKit/Geometry.h"
#include "ViewKit/Keys.h"
#include "ViewKit/Presenter.h"

namespace seams {

class ShellWindow {
  public:
    virtual ~ShellWindow() = default;
    virtual viewkit::Presenter& presenter() = 0;
    // Orders the window in front of all others; with `activate` also restores it when
    // minimised, activates the application and makes the window the key window.
    virtual void show(bool activate) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKey() const = 0;
    virtual viewkit::Rect frame() const = 0;
    // Moves and resizes the window (its outer frame, as frame() reads it); false when it cannot
    // be placed. Where the app stands in for a window manager, a shown window is kept apart from
    // the app's others.
    virtual bool setFrame(const viewkit::Rect& frame) {
        (void)frame;
        return false;
    }
    // The same, exactly where asked, as the window server puts a window that another app moves
    // through the accessibility interface.
    virtual bool setFrameAsAsked(const viewkit::Rect& frame) { return setFrame(frame); }
    // The frame size at which the content takes the height it asks for at the window's width;
    // none when it cannot tell.
    virtual std::optional<viewkit::Size> fittingSize() { return std::nullopt; }
    virtual std::string screenName() const = 0;
    virtual void setColorScheme(viewkit::ColorScheme scheme) = 0;
    // Draws the window's content to a PNG file.
    virtual bool renderToPNG(const std::string& path, std::string* error) = 0;
    // Centres the window on the usable part of the screen under the pointer, raised by
    // `raise` of that screen's height.
    virtual void centreUnderPointer(double raise) { (void)raise; }
    // What the view layer reported about the window's content: a body that failed to build
    // (the last good tree stays shown) and warnings such as duplicate ids in a list.
    virtual std::vector<std::string> problems() const { return {}; }
    // A key typed on the simulated Mac's keyboard while this window is its key window: through
    // the app's monitors and the window's key rules, and what they leave into the focused
    // field, as a key typed into the window. True when something took it.
    virtual bool typeKey(const viewkit::KeyEvent& event) {
        (void)event;
        return false;
    }
};

struct WindowRequest {
    enum class Kind {
        main,      // the main window
        drawer,    // under the menu-bar item
        panel,     // a floating key panel that closes when it loses the focus (the clipboard picker)
        secondary, // a titled window of its own beside the main one (an effect's editor)
        desk,      // the simulated desk: the person's hands on the Mac, not a window of it, so a
                   // click in it takes the key status from none of the app's windows
    };
    Kind kind = Kind::main;
    std::string title;
    viewkit::Size size;
    viewkit::Element content;
    std::function<void()> onUserClose; // the user closed it, or a drawer hid itself
    // The content size at which it shows all it holds without scrolling sideways, where no window
    // manager runs: it is placed at least that wide where room can be made for it, and never made
    // narrower than it to make room for another (none: the kind's own).
    std::optional<viewkit::Size> roomySize;
    // A window of another application of the simulated Mac (System Settings): while it has the
    // keys this app is not the active one, and the keys coming back to one of this app's
    // windows make it active again.
    bool ofAnotherApp = false;
};

// The simulated Mac's screens as they stand on the real ones: each simulated screen, in the
// window server's coordinates (top-left origin, y downward), beside the real rectangle that
// shows it. A rectangle crosses over through one screen, moved and scaled by that screen's
// ratio. Without screens both sides share one set of coordinates.
struct ScreenMapping {
    struct Screen {
        viewkit::Rect simulated;        // the simulated screen's frame
        viewkit::Rect simulatedVisible; // without its menu bar and Dock
        viewkit::Rect real;             // where it is shown
    };
    std::vector<Screen> screens; // the primary first

    bool empty() const { return screens.empty(); }
    // The simulated screen whose frame holds `p`, else the primary; none without screens.
    std::optional<std::size_t> simulatedScreenAt(viewkit::Point p) const;
    // The real place that `r` overlaps most, else the one nearest its centre.
    std::optional<std::size_t> realScreenFor(const viewkit::Rect& r) const;
    // Through the screen given, or the one the rectangle stands on (its centre, else the most of
    // it): a rectangle carried across and back is the one it was.
    viewkit::Rect toSimulated(const viewkit::Rect& real, std::size_t screen) const;
    viewkit::Rect toReal(const viewkit::Rect& simulated, std::size_t screen) const;
    viewkit::Rect toSimulated(const viewkit::Rect& real) const;
    viewkit::Rect toReal(const viewkit::Rect& simulated) const;
    // The screen one window is carried through, across and back: `kept` (the one it went
    // through last) while the rectangle still overlaps that screen on its side, else the one it
    // stands on. A window standing across two places keeps one scale while it moves a little,
    // so that what is read of it and written back lands where it was.
    std::optional<std::size_t> screenForReal(const viewkit::Rect& real, std::optional<std::size_t> kept) const;
    std::optional<std::size_t> screenForSimulated(const viewkit::Rect& simulated,
                                                  std::optional<std::size_t> kept) const;
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    virtual std::unique_ptr<ShellWindow> makeWindow(WindowRequest request) = 0;
    // Places a drawer under the menu-bar item (or the screen's top-right corner).
    virtual void placeDrawer(ShellWindow& drawer) = 0;
    virtual void setColorScheme(viewkit::ColorScheme scheme) = 0;
    // The usable part (without panels and docks) of the screen holding `point`, else of the
    // main screen; none without a screen. In window coordinates.
    virtual std::optional<viewkit::Rect> visibleFrame(viewkit::Point point) const {
        (void)point;
        return std::nullopt;
    }
    // The real screens, primary first: each one's frame and its usable part.
    struct RealScreen {
        viewkit::Rect frame;
        viewkit::Rect available;
    };
    virtual std::vector<RealScreen> screens() const { return {}; }
    // An application-modal alert with no window (launch could not finish); returns once it is
    // answered.
    virtual void runModalAlert(viewkit::AlertRequest request) { (void)request; }
    // Calls `fn` each time the application becomes the active one (brought to the front by the
    // person or by the app itself, or the keys coming back to it from a window of another app of
    // the simulated Mac), until the returned subscription ends.
    virtual runtime::Subscription observeActivation(std::function<void()> fn) {
        (void)fn;
        return {};
    }
    // Where the links and open-address actions of every window it makes go: the shell's
    // opener, which sends System Settings addresses to the simulated Mac.
    virtual void setURLOpener(std::function<void(const std::string& url)> open) { (void)open; }
    // Opens an address outside the app: a web page in the person's browser.
    virtual void openExternally(const std::string& url) { (void)url; }
    // The way the keys typed on the person's keyboard into the windows it makes take first:
    // the simulated Mac's event path (its taps, then its hot keys), which answers what reaches
    // the window. None: keys reach the windows as typed.
    virtual void setKeyboardPath(std::function<viewkit::KeyPassage(const viewkit::KeyEvent&)> path) { (void)path; }
};

} // namespace seams
