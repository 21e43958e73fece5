/*
 * Remembers the window focused at construction and runs a callback once, when focus moves outside
 * that window and its chain of transient children.
 */
#include "ViewKitQt/WindowActivation.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace viewkitqt {

struct ActiveWindowWatch::State {
    QPointer<QWindow> window;
    QMetaObject::Connection connection;
    std::function<void()> left;
    bool done = false;
};

namespace {

// Whether `focus` is `window` or a window it owns (a sheet, pop-up or dialog over it).
bool within(QWindow* focus, QWindow* window) {
    // A null `focus` (the application lost it) skips the loop and counts as outside; so does a
    // destroyed `window`, since `w` is never null here.
    for (QWindow* w = focus; w; w = w->transientParent())
        if (w == window) return true;
    return false;
}

} // namespace

ActiveWindowWatch::ActiveWindowWatch(std::function<void()> left) : state_(std::make_shared<State>()) {
    state_->left = std::move(left);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    state_->window = QGuiApplication::focusWindow();
    if (!state_->window) return;
    // Weak, so the connected lambda doesn't keep the state alive after the watch is gone.
    std::weak_ptr<State> weak = state_;
    state_->connection = QObject::connect(app, &QGuiApplication::focusWindowChanged, app, [weak](QWindow* focus) {
        auto s = weak.lock();
        if (!s || s->done || within(focus, s->window)) return;
        s->done = true;
        QObject::disconnect(s->connection);
        // Moved to a local first: the callback may destroy the watch, while `s` holds the state
        // until return.
        auto left = std::move(s->left);
        if (left) left();
    });
}

ActiveWindowWatch::~ActiveWindowWatch() {
    if (state_->connection) QObject::disconnect(state_->connection);
}

} // namespace viewkitqt
