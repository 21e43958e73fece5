// The shared table of Return, Escape, Tab and Space cases with real Qt key events, sent to the
// window in front (the popover, the sheet or the main window) as the window system would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "../ViewKit/KeyCases.h"
#include "QtTestApp.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

using namespace viewkit;
using viewkitqt::QtHost;
using viewkitqt::QtWindow;

namespace {

using qttest::findNode;

struct QtKeyDriver {
    runtime::TestRuntime& rt;
    QtWindow& window;

    void settle() {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            window.host().settle();
            QApplication::processEvents();
        }
    }
    QWidget* widget(const Query& q) {
        const Node* n = nullptr;
        if (const Node* r = window.host().host().root()) n = findNode(*r, q);
        for (const Node* p : window.host().host().presentations())
            if (!n) n = findNode(*p, q);
        return n ? window.host().widgetFor(n->id) : nullptr;
    }
    void click(const Query& q) {
        QWidget* w = widget(q);
        ASSERT_NE(w, nullptr) << q.describe();
        QWidget* top = w->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
        settle();
    }
    QWindow* front() {
        auto windows = window.host().presentationWindows();
        QWidget* w = windows.empty() ? window.widget() : windows.back();
        return w->windowHandle();
    }
    void press(const keycases::Press& k) {
        Qt::Key key = Qt::Key_unknown;
        switch (k.code) {
        case keycode::returnKey: key = Qt::Key_Return; break;
        case keycode::escape: key = Qt::Key_Escape; break;
        case keycode::tab: key = (k.flags & keyflag::shift) ? Qt::Key_Backtab : Qt::Key_Tab; break;
        case keycode::space: key = Qt::Key_Space; break;
        default: FAIL() << "no Qt key for " << k.code;
        }
        const Qt::KeyboardModifiers mods = (k.flags & keyflag::shift) ? Qt::ShiftModifier : Qt::NoModifier;
        QWindow* target = front();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
        settle();
    }
};

}  // namespace

TEST(KeyRulesQt, TheSharedTableWithRealKeyEvents) {
    qttest::app();
    for (const auto& c : keycases::cases()) {
        SCOPED_TRACE(c.name);
        runtime::TestRuntime rt;
        auto log = std::make_shared<std::vector<std::string>>();
        QtWindow window("Keys", {480, 360});
        window.host().setRoot(make<keycases::KeyPage>(log));
        window.show(false);
        QtKeyDriver d{rt, window};
        d.settle();
        switch (c.setup) {
        case keycases::Setup::window: break;
        case keycases::Setup::fieldFocused: d.click(q::textField("Name")); break;
        case keycases::Setup::sheet: d.click(q::button("Open sheet")); break;
        case keycases::Setup::popover: d.click(q::button("Open popover")); break;
        case keycases::Setup::sheetPopover:
            d.click(q::button("Open sheet"));
            d.click(q::button("Sheet popover"));
            break;
        }
        for (const auto& k : c.keys) d.press(k);
        EXPECT_EQ(keycases::joined(*log), c.log);
        EXPECT_EQ(keycases::focusName(window.host().host().node(window.host().host().focusedNode())), c.focused);
        EXPECT_EQ(keycases::openPresentations(window.host().host()), c.open);
        window.hide();
    }
}
