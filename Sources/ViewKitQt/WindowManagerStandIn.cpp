#include "ViewKitQt/WindowManagerStandIn.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace viewkitqt {

namespace {

std::optional<bool>& testAnswer() {
    static std::optional<bool> answer;
    return answer;
}

// The window named by `w`'s property `atom`, when it holds one.
std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!reply) return std::nullopt;
    std::optional<xcb_window_t> named;
    if (reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        named = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return named;
}

bool x11WindowManagerRuns(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (!setup) return true;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // The window manager's check window names itself; one left by a manager that has gone
    // names nothing (or no longer exists).
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    if (xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr)) {
        const xcb_atom_t check = atom->atom;
        std::free(atom);
        if (check != XCB_ATOM_NONE) {
            const auto named = windowProperty(c, root, check);
            if (named && windowProperty(c, *named, check) == named) return true;
        }
    }
    // A manager that names no check window still takes the map requests of the root's children.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    const bool redirected = attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(attributes);
    return redirected;
}

std::vector<QPointer<QWidget>>& keptAbove() {
    static std::vector<QPointer<QWidget>> kept;
    return kept;
}

// A window of the app shown (a dialog, a sheet, a message box): the windows kept above are
// raised once it is on the screen, on the next turn of the event loop (Qt tells of the showing
// before it maps the window).
class ShowWatch final : public QObject {
  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow() || isKeptAbove(w)) return false;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
        if (!pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    pending_ = false;
                    raiseKeptAbove();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    bool pending_ = false;
};

} // namespace

bool windowManagerRuns() {
    if (testAnswer()) return *testAnswer();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return true;
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
        if (xcb_connection_t* c = x11->connection()) return x11WindowManagerRuns(c);
    return true;
}

void setWindowManagerRunsForTesting(std::optional<bool> runs) { testAnswer() = runs; }

void keepAboveOtherWindows(QWidget* w) {
    auto& kept = keptAbove();
    std::erase_if(kept, [](const QPointer<QWidget>& k) { return k.isNull(); });
    if (!w || isKeptAbove(w)) return;
    kept.emplace_back(w);
    static ShowWatch* watch = nullptr;
    if (!watch && qApp) {
        watch = new ShowWatch;
        watch->setParent(qApp);
        qApp->installEventFilter(watch);
    }
}

bool isKeptAbove(const QWidget* w) {
    const auto& kept = keptAbove();
    return std::any_of(kept.begin(), kept.end(), [w](const QPointer<QWidget>& k) { return k && k.data() == w; });
}

std::vector<QWidget*> shownKeptAbove() {
    std::vector<QWidget*> shown;
    for (const QPointer<QWidget>& k : keptAbove())
        if (k && k->isVisible()) shown.push_back(k.data());
    return shown;
}

void raiseKeptAbove() {
    if (keptAbove().empty() || windowManagerRuns()) return;
    for (QWidget* k : shownKeptAbove()) k->raise();
}

bool hasTheKeysOnTheServer(const QWidget* w) {
    if (!w || !w->window()->internalWinId() || windowManagerRuns()) return false;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool has = focus && focus->focus == static_cast<xcb_window_t>(w->window()->internalWinId());
    std::free(focus);
    return has;
}

} // namespace viewkitqt
