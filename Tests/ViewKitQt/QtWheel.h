#pragma once
// A turn of the mouse wheel as the window system delivers it: to the window under the pointer,
// marked as coming from outside the program, so that Qt hands it on to the widgets around the
// one under the pointer when that one leaves it.

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace qttest {

// `notches` turns (120 each) at a point of `top`, a window; negative turns scroll down the page.
inline void turnWheel(QWidget* top, QPointF at, int notches) {
    QWheelEvent wheel(at, top->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Through notify itself: sendEvent would mark it as the program's own again.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(top->windowHandle(), &wheel);
}

// The same over the centre of `over`.
inline void turnWheel(QWidget* over, int notches) {
    turnWheel(over->window(), over->mapTo(over->window(), QPointF(over->rect().center())), notches);
}

} // namespace qttest
