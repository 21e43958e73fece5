// Keys and other-mouse events on their way to the views: the local monitors, then the key rules.

#include "ViewKitQt/QtHostImpl.h"

namespace viewkitqt {

// ---- key routing

std::vector<QtHost::Impl*>& liveHosts() {
    static std::vector<QtHost::Impl*> hosts;
    return hosts;
}

namespace {

// Sees every key and other-mouse event as it reaches one of our windows (once, before Qt hands
// it to the focused widget): the local monitors first, then the window's key rules. Keys they
// take go no further; the rest reach the focused control as usual.
class KeyRouter final : public QObject {
  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const auto type = e->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress) return false;
        if (!o->isWindowType()) return false;
        QtHost::Impl* impl = hostFor(static_cast<QWindow*>(o));
        if (!impl || !impl->host) return false;
        if (type == QEvent::MouseButtonPress) {
            auto ev = otherMouseEvent(*static_cast<QMouseEvent*>(e));
            return ev && !platform::events::localEventMonitors().dispatch(*ev);
        }
        auto ev = appEvent(*static_cast<QKeyEvent*>(e));
        if (!ev) return false;
        if (ev->type != platform::events::SystemEventType::keyDown) return !platform::events::localEventMonitors().dispatch(*ev);
        return taken(impl->host->handleKey(*ev));
    }

  private:
    static QtHost::Impl* hostFor(QWindow* w) {
        for (QtHost::Impl* impl : liveHosts()) {
            for (auto& [id, pw] : impl->presentations)
                if (pw.window && pw.window->windowHandle() == w) return impl;
            if (impl->container && impl->container->window() && impl->container->window()->windowHandle() == w) return impl;
        }
        return nullptr;
    }
};

}  // namespace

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

}  // namespace viewkitqt
