// Every control kind used with real Qt mouse and keyboard events, delivered through the window
// so that Qt's own hit-testing decides which widget gets them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "QtTestApp.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

using namespace viewkit;
using viewkitqt::QtHost;
using viewkitqt::QtWindow;

namespace {

const Node* findNode(const Node& n, const Query& q) {
    if (q.matches(n)) return &n;
    const Node* hit = nullptr;
    n.forEachChild([&](const Node& c) {
        if (!hit) hit = findNode(c, q);
    });
    return hit;
}

const Node* nodeFor(QtHost& host, const Query& q) {
    if (const Node* r = host.host().root())
        if (const Node* n = findNode(*r, q)) return n;
    for (const Node* p : host.host().presentations())
        if (const Node* n = findNode(*p, q)) return n;
    return nullptr;
}

QWidget* widgetFor(QtHost& host, const Query& q) {
    const Node* n = nodeFor(host, q);
    return n ? host.widgetFor(n->id) : nullptr;
}

struct QtControls : ::testing::Test {
    QtControls() { qttest::app(); }
    runtime::TestRuntime rt;

    void settle(QtWindow& w) {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            w.host().settle();
            QApplication::processEvents();
        }
    }
    // A click at a point of `target` (its own coordinates), sent to the window it is in.
    void clickAt(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_NE(target, nullptr);
        QWidget* top = target->window();
        const QPoint p = target->mapTo(top, at);
        QTest::mouseClick(top->windowHandle(), button, {}, p);
    }
    void clickCenter(QWidget* target) { clickAt(target, target->rect().center()); }
};

class SwitchCard final : public View {
  public:
    State<bool> on{this, false};
    Element body() const override {
        return VStack(leading, 10, {
                   BrandCard({HStack(center, 12, {
                       Text("Clipboard history"),
                       Spacer(8),
                       Toggle("Clipboard history", on.binding()).labelsHidden().toggleStyle(ToggleStyle::switchStyle),
                   })}),
                   Text(*on ? "is on" : "is off"),
               })
            .padding(20);
    }
};

}  // namespace

TEST_F(QtControls, SwitchInsideACardTakesARealClick) {
    QtWindow window("Switch", {420, 200});
    window.host().setRoot(make<SwitchCard>());
    window.show(false);
    settle(window);
    QWidget* sw = widgetFor(window.host(), q::toggle("Clipboard history"));
    ASSERT_NE(sw, nullptr);
    // The switch is drawn at the trailing end of its widget.
    clickAt(sw, QPoint(sw->width() - 10, sw->height() / 2));
    settle(window);
    EXPECT_NE(nodeFor(window.host(), q::text("is on")), nullptr);
    clickAt(sw, QPoint(sw->width() - 10, sw->height() / 2));
    settle(window);
    EXPECT_NE(nodeFor(window.host(), q::text("is off")), nullptr);
}

namespace {

class RowsWithMenu final : public View {
  public:
    State<bool> rowShown{this, true};
    State<int> chosen{this, 0};
    Element body() const override {
        return VStack(leading, 8, {
                   If(*rowShown, [this] {
                       return HStack(center, 8, {
                           Text("Row"),
                           Menu("Row actions", {Button("Pin", [this] { chosen.set(*chosen + 1); }), Divider(), Button("Remove", [this] { rowShown.set(false); })}),
                       });
                   }),
                   Text("Chosen " + std::to_string(*chosen)),
               })
            .every(1.0, [this] { rowShown.set(false); })
            .padding(20);
    }
};

QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

}  // namespace

TEST_F(QtControls, MenuOpensOnAClickAndItsItemRunsOnAClick) {
    QtWindow window("Menu", {420, 200});
    window.host().setRoot(make<RowsWithMenu>());
    window.show(false);
    settle(window);
    clickCenter(widgetFor(window.host(), q::menu("Row actions")));
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* pin = actionTitled(menu, "Pin");
    ASSERT_NE(pin, nullptr);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(pin).center());
    settle(window);
    EXPECT_NE(nodeFor(window.host(), q::text("Chosen 1")), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(QtControls, MenuWhoseRowGoesAwayWhileOpenClosesAndTheWindowKeepsWorking) {
    QtWindow window("Menu", {420, 200});
    window.host().setRoot(make<RowsWithMenu>());
    window.show(false);
    settle(window);
    QPointer<QWidget> menuView = widgetFor(window.host(), q::menu("Row actions"));
    ASSERT_FALSE(menuView.isNull());
    // While the menu is open a timer of the page drops the row (and the menu's view with it).
    bool rebuilt = false;
    QTimer::singleShot(0, [&] {
        rt.advance(runtime::seconds(1.0));
        window.host().settle();
        rebuilt = true;
    });
    clickCenter(menuView);
    for (int i = 0; i < 5 && !rebuilt; ++i) QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(rebuilt);
    EXPECT_TRUE(menuView.isNull());
    EXPECT_EQ(nodeFor(window.host(), q::menu("Row actions")), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // the menu closed with its view
    EXPECT_NE(nodeFor(window.host(), q::text("Chosen 0")), nullptr);
}
