// Keys and other-mouse events on their way to the views: the keyboard path, the local monitors,
// then the key rules.

#include "ViewKitQt/QtHostImpl.h"
#include "ViewKitQt/QtWindow.h"

namespace viewkitqt {

// ---- key routing

std::vector<QtHost::Impl*>& liveHosts() {
    static std::vector<QtHost::Impl*> hosts;
    return hosts;
}

namespace {

KeyboardPath& keyboardPath() {
    static KeyboardPath path;
    return path;
}

// What the rules leave of a key reaches the window's focused control as Qt's own key would: its
// Qt key with the text it types (none for a named key: Return, Tab, the arrows, Home, End,
// Delete...), pressed, or released for a key-up (a button takes Space on its release). False
// when the key has neither a Qt key nor text, or nothing has the focus.
bool typeIntoFocus(QWidget* focus, const viewkit::KeyEvent& event) {
    namespace ev = platform::events;
    if (!focus || (event.type != ev::SystemEventType::keyDown && event.type != ev::SystemEventType::keyUp))
        return false;
    const std::optional<int> key = qtKeyOf(event.keyCode, event.modifierFlags);
    QString text = QString::fromStdString(event.characters);
    const bool named = key && *key >= Qt::Key_Escape;
    if (named || (!text.isEmpty() && (text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7F))) text.clear();
    if (!key && text.isEmpty()) return false;
    Qt::KeyboardModifiers mods;
    if (event.modifierFlags & viewkit::keyflag::shift) mods |= Qt::ShiftModifier;
    if (event.modifierFlags & viewkit::keyflag::command) mods |= Qt::ControlModifier;
    if (event.modifierFlags & viewkit::keyflag::control) mods |= Qt::MetaModifier;
    if (event.modifierFlags & viewkit::keyflag::option) mods |= Qt::AltModifier;
    if (event.keyCode == viewkit::keycode::keypadEnter) mods |= Qt::KeypadModifier;
    QKeyEvent typed(event.type == ev::SystemEventType::keyDown ? QEvent::KeyPress : QEvent::KeyRelease,
                    key.value_or(Qt::Key_unknown), mods, text, event.isRepeat);
    QCoreApplication::sendEvent(focus, &typed);
    return true;
}

// The app's widget that is the window `w` (none for a window of no widget).
QWidget* widgetOf(QWindow* w) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == w) return top;
    return nullptr;
}

// Sees every key and other-mouse event as it reaches one of our windows (once, before Qt hands
// it to the focused widget): the keyboard path first (the simulated Mac's taps and hot keys),
// then the local monitors, then the window's key rules. Keys they take go no further; the rest
// reach the focused control as usual.
class KeyRouter final : public QObject {
  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const auto type = e->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress) return false;
        if (!o->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(o);
        // A key reaching a window with a sheet up belongs to the sheet, or to the panel or alert
        // over it: typed as it opens, before the window system moved the keyboard to it, it would
        // be lost on the window it covers.
        if (type != QEvent::MouseButtonPress)
            if (QWidget* sheet = sheetOver(window); sheet && sheet->windowHandle()) {
                passOn(*static_cast<QKeyEvent*>(e), sheet->windowHandle());
                return true;
            }
        // A key panel opened by a hot key takes the keys typed in a window outside the app (the
        // desk around it), unless a text field there has the focus: as it does the keys of the
        // app's own windows.
        if (type != QEvent::MouseButtonPress) {
            QWidget* top = widgetOf(window);
            QWidget* focus = top ? top->focusWidget() : nullptr;
            if (top && standsOutsideApp(top) && !(focus && focus->testAttribute(Qt::WA_InputMethodEnabled)))
                if (QWidget* panel = shownKeyPanel(); panel && panel->windowHandle()) {
                    passOn(*static_cast<QKeyEvent*>(e), panel->windowHandle());
                    return true;
                }
        }
        QtHost::Impl* impl = hostFor(window);
        if (type != QEvent::MouseButtonPress && keyboardPath()) {
            const auto& key = *static_cast<QKeyEvent*>(e);
            QWidget* top = widgetOf(window);
            auto typed = keyboardEvent(key);
            if (typed && top && !standsOutsideApp(top)) {
                // A copy: the path may put another in place while it runs.
                const KeyboardPath path = keyboardPath();
                const viewkit::KeyPassage passage = path(*typed);
                if (!passage.asTyped) {
                    for (const auto& k : passage.instead) {
                        if (impl && impl->host) impl->self.typeKey(k);
                        else typeIntoFocus(top->focusWidget() ? top->focusWidget() : top, k);
                    }
                    return true;
                }
            }
        }
        if (!impl || !impl->host) return false;
        if (type == QEvent::MouseButtonPress) {
            auto ev = otherMouseEvent(*static_cast<QMouseEvent*>(e));
            return ev && !platform::events::localEventMonitors().dispatch(*ev);
        }
        auto ev = appEvent(*static_cast<QKeyEvent*>(e));
        if (!ev) return false;
        if (ev->type != platform::events::SystemEventType::keyDown)
            return !platform::events::localEventMonitors().dispatch(*ev);
        return taken(impl->host->handleKey(*ev));
    }

  private:
    // The key, as it came, to another window of the app.
    static void passOn(const QKeyEvent& key, QWindow* to) {
        QKeyEvent passed(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                         key.nativeModifiers(), key.text(), key.isAutoRepeat(), key.count());
        QCoreApplication::sendEvent(to, &passed);
    }
    // The sheet shown over the window `w` (not one of its own presentations), or the modal dialog
    // over that; none without one.
    static QWidget* sheetOver(QWindow* w) {
        for (QtHost::Impl* impl : liveHosts()) {
            QWidget* top = impl->container ? impl->container->window() : nullptr;
            if (!top || top->windowHandle() != w) continue;
            QWidget* sheet = impl->self.shownSheet();
            if (!sheet) return nullptr;
            QWidget* modal = modalOver(top);
            return modal ? modal : sheet;
        }
        return nullptr;
    }
    static QtHost::Impl* hostFor(QWindow* w) {
        for (QtHost::Impl* impl : liveHosts()) {
            for (auto& [id, pw] : impl->presentations)
                if (pw.window && pw.window->windowHandle() == w) return impl;
            if (impl->container && impl->container->window() && impl->container->window()->windowHandle() == w)
                return impl;
        }
        return nullptr;
    }
};

} // namespace

void ensureKeyRouter() {
    static KeyRouter* router = nullptr;
    if (router || !qApp) return;
    router = new KeyRouter;
    router->setParent(qApp);
    qApp->installEventFilter(router);
}

bool QtHost::handleKey(int key, int modifiers, const std::string& text) {
    return taken(host_->handleKey(appKeyDown(key, modifiers, text)));
}

bool QtHost::typeKey(const viewkit::KeyEvent& event) {
    namespace ev = platform::events;
    if (event.type != ev::SystemEventType::keyDown) return !ev::localEventMonitors().dispatch(event);
    if (taken(host_->handleKey(event))) return true;
    QWidget* window = impl_->container ? impl_->container->window() : nullptr;
    return typeIntoFocus(window ? window->focusWidget() : nullptr, event);
}

void setKeyboardPath(KeyboardPath path) { keyboardPath() = std::move(path); }

} // namespace viewkitqt
