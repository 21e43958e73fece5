#pragma once
// Steps that tests take on a shown Qt window: finding a view's node and widget, settling the
// runtime and the window together, and clicking as the mouse would.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "Runtime/TestRuntime.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

namespace qttest {

// The first node of the window's tree that the query matches, none when nothing does.
inline const viewkit::Node* nodeIn(viewkitqt::QtWindow& w, const viewkit::Query& q) {
    const viewkit::Node* r = w.host().host().root();
    return r ? findNode(*r, q) : nullptr;
}

// The widget that shows that node, none when there is none.
inline QWidget* widgetIn(viewkitqt::QtWindow& w, const viewkit::Query& q) {
    const viewkit::Node* n = nodeIn(w, q);
    return n ? w.host().widgetFor(n->id) : nullptr;
}

// Brings a host in line in round `round` of a test's settling: in the first round always, in
// later ones only while it has a rebuild pending. Laying an unchanged tree out again at the same
// size changes nothing (a resize lays the window out by itself), and a whole-app test spent a
// fifth of its time doing so.
inline void settleInRound(viewkitqt::QtHost& host, int round) {
    if (round == 0 || !host.host().hasTree() || host.host().rebuildPending()) host.settle();
}

// Runs what is due, brings the window in line and lets Qt deliver its events, `rounds` times.
inline void settle(runtime::TestRuntime& rt, viewkitqt::QtWindow& w, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        rt.runUntilIdle();
        w.host().settle();
        QApplication::processEvents();
    }
}

// A left click at `at` in the widget's coordinates, sent through its window as the mouse's is.
inline void clickAt(QWidget* target, QPoint at) {
    ASSERT_NE(target, nullptr);
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, at));
}

} // namespace qttest
