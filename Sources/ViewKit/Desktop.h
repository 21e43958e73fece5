#pragma once
// What the window system offers beyond one window's views: the key window's screen, the alert
// sound, the pointer, full-screen cover windows and a watch on the active window. Pages ask it
// instead of a backend. A host's presenter gives its own (Presenter::desktop(), ViewKitQt's is
// Qt's) and views read it from their environment; code that is not a view is handed one when it
// is made. This base class is the plain stand-in, the headless test host's unless a test hands
// its own: no key window, a silent beep, a pointer that stays, no cover windows, a watch that
// never tells.
//
//     viewkit::EnvironmentValue<std::shared_ptr<viewkit::Desktop>> desktop{this, viewkit::env::desktop};
//     (*desktop)->beep();
//     auto cover = (*desktop)->makeCoverWindow("Patch", screenFrame);   // none headless

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ViewKit/Element.h"
#include "ViewKit/Geometry.h"

namespace viewkit {

class Desktop {
  public:
    virtual ~Desktop() = default;

    // The usable height of the screen that shows the application's key window; none without a
    // key window on a screen.
    virtual std::optional<double> keyWindowAvailableHeight() const { return std::nullopt; }
    // The system's alert sound.
    virtual void beep() {}
    // Hides the pointer; each hide is undone by one show.
    virtual void hidePointer() {}
    virtual void showPointer() {}

    // A borderless window above every other one (menu bar and dock included) over one screen's
    // frame, showing one view tree.
    class CoverWindow {
      public:
        virtual ~CoverWindow() = default;
        // Shows `content` in it, built and laid out before this returns.
        virtual void setContent(Element content) = 0;
        // Orders it in front; with `activate` it also becomes the key window.
        virtual void show(bool activate) = 0;
        virtual void hide() = 0;
    };
    // None where no such window can be made.
    virtual std::unique_ptr<CoverWindow> makeCoverWindow(const std::string& title, const Rect& frame) {
        (void)title;
        (void)frame;
        return nullptr;
    }

    // Held while watching; ending it stops the watch.
    class Watch {
      public:
        virtual ~Watch() = default;
    };
    // Watches the window that has the keys now (with the sheets, pop-ups and windows it owns):
    // `left` runs once, on the main thread, when it stops being the active one; it may end the
    // watch. None when there is no active window to watch.
    virtual std::unique_ptr<Watch> watchActiveWindow(std::function<void()> left) {
        (void)left;
        return nullptr;
    }
};

} // namespace viewkit
