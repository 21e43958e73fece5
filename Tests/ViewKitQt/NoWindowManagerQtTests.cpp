// The view layer's windows where no window manager runs, in real Qt widgets: each draws a title
// strip of its own whose close control (and Escape) closes it, the strip drags the window, and
// windows shown are placed apart within the screen, clear of the tray item's stand-in, a window
// that made room getting it back. The offscreen platform asks no window manager, so the tests
// answer for it.
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "QtTestApp.h"
#include "QtWindowSteps.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/StatusItem.h"
#include "ViewKitQt/WindowManagerStandIn.h"

using namespace viewkit;
using viewkitqt::QtWindow;

namespace {

class Note final : public View {
  public:
    State<std::string> typed{this, std::string()};
    Element body() const override {
        return VStack(leading, 8, {Text("A window of the app"), TextField("Name", typed.binding())}).padding(16);
    }
};

struct WithoutWindowManager : ::testing::Test {
    WithoutWindowManager() {
        qttest::app();
        viewkitqt::setWindowManagerRunsForTesting(false);
    }
    ~WithoutWindowManager() override { viewkitqt::setWindowManagerRunsForTesting(std::nullopt); }
    runtime::TestRuntime rt;
    std::unique_ptr<viewkitqt::StatusItem> tray;

    // The tray item's stand-in at the top-right corner, as a desktop without a tray has it.
    void showTheTrayItem() {
        tray = std::make_unique<viewkitqt::StatusItem>("Tray", false);
        tray->show();
        QApplication::processEvents();
    }
    static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // A window of that share of the screen's width and height, shown.
    std::unique_ptr<QtWindow> open(const char* title, double width, double height) {
        auto w = std::make_unique<QtWindow>(title, viewkit::Size{screen().width() * width, screen().height() * height});
        w->host().setRoot(make<Note>());
        w->show(true);
        qttest::settle(rt, *w, 2);
        return w;
    }
};

// Content that needs `tall` points of height at any width.
class Tall final : public View {
  public:
    explicit Tall(double tall) : tall_(tall) {}
    Element body() const override {
        return Text("Its buttons at the bottom").frame(FrameSpec{.minHeight = tall_, .maxHeight = tall_});
    }

  private:
    double tall_;
};

// Content that can't be laid out narrower than `least` points.
class Wide final : public View {
  public:
    explicit Wide(double least) : least_(least) {}
    Element body() const override {
        return Text("Laid out at its width or wider")
            .frame(FrameSpec{.minWidth = least_, .maxWidth = infinity, .alignment = Alignment::topLeading()});
    }

  private:
    double least_;
};

QAbstractButton* closeControlOf(QtWindow& w) { return w.widget()->findChild<QAbstractButton*>("windowCloseControl"); }

QRect frameOf(QtWindow& w) { return w.widget()->frameGeometry(); }

} // namespace

TEST_F(WithoutWindowManager, EveryKindOfWindowClosesByItsOwnControlAndByEscape) {
    struct Kind {
        const char* name;
        QtWindow::Style style;
    };
    for (const Kind& k : {Kind{"a titled window", QtWindow::Style::standard},
                          Kind{"the drawer", QtWindow::Style::drawer}, Kind{"a key panel", QtWindow::Style::panel}}) {
        SCOPED_TRACE(k.name);
        QtWindow w("Notes", {320, 200}, k.style);
        w.host().setRoot(make<Note>());
        int closes = 0;
        w.setOnUserClose([&] { ++closes; });
        w.setOnAutoHide([&] { ++closes; });
        w.show(true);
        qttest::settle(rt, w, 3);

        // The strip stands above the content, which keeps the size it was made for.
        QAbstractButton* control = closeControlOf(w);
        ASSERT_NE(control, nullptr) << "a close control of its own";
        EXPECT_EQ(control->accessibleName(), "Close");
        EXPECT_TRUE(w.widget()->rect().contains(QRect(control->mapTo(w.widget(), QPoint(0, 0)), control->size())));
        QWidget* field = qttest::widgetIn(w, q::textField("Name"));
        ASSERT_NE(field, nullptr);
        EXPECT_GE(field->mapTo(w.widget(), QPoint(0, 0)).y(),
                  control->mapTo(w.widget(), QPoint(0, 0)).y() + control->height())
            << "nothing of the content under the strip";
        EXPECT_EQ(w.widget()->height(), 200 + control->height());

        qttest::clickAt(control, control->rect().center());
        qttest::settle(rt, w, 2);
        EXPECT_FALSE(w.isVisible()) << "closed by a click on its control";
        EXPECT_EQ(closes, 1);

        // Escape typed in its text field, which leaves the key alone, closes it too.
        w.show(true);
        qttest::settle(rt, w, 2);
        ASSERT_TRUE(w.isVisible());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        qttest::settle(rt, w, 2);
        EXPECT_FALSE(w.isVisible()) << "closed by Escape";
        EXPECT_EQ(closes, 2);
    }
}

TEST_F(WithoutWindowManager, DraggingTheTitleStripMovesTheWindow) {
    QtWindow w("Notes", {320, 200});
    w.host().setRoot(make<Note>());
    w.show(true);
    qttest::settle(rt, w, 3);
    const QPoint before = w.widget()->pos();
    QWindow* handle = w.widget()->windowHandle();
    ASSERT_NE(handle, nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mouseMove(handle, QPoint(160, 70));
    // Let go where the pointer now is: over the same spot of the window, which came along.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(60, 10));
    QApplication::processEvents();
    EXPECT_EQ(w.widget()->pos(), before + QPoint(100, 60));
    EXPECT_TRUE(w.isVisible()) << "the strip moves the window; only its control closes it";
}

// Two windows wider than half the screen, with the tray item's stand-in at the top-right corner:
// the second opens apart from the first (which makes room, narrower) and clear of the tray item,
// and the first gets its width back when the second goes.
TEST_F(WithoutWindowManager, WindowsOpenApartWithinTheScreenAndGetTheirRoomBack) {
    showTheTrayItem();
    auto first = open("First", 0.625, 0.66);
    const QRect firstAlone = frameOf(*first);
    EXPECT_EQ(firstAlone.topLeft(), screen().topLeft()) << "alone, a window opens where it was put";

    auto second = open("Second", 0.625, 0.66);
    const QRect a = frameOf(*first), b = frameOf(*second);
    EXPECT_FALSE(a.intersects(b)) << "apart: (" << a.x() << "," << a.y() << " " << a.width() << "x" << a.height()
                                  << ") and (" << b.x() << "," << b.y() << " " << b.width() << "x" << b.height() << ")";
    EXPECT_TRUE(screen().contains(a) && screen().contains(b)) << "within the screen";
    const viewkit::Rect item = tray->anchor();
    EXPECT_FALSE(b.intersects(QRect(int(item.minX()), int(item.minY()), int(item.width()), int(item.height()))))
        << "the tray item stays clear";
    EXPECT_LT(a.width(), firstAlone.width()) << "the first made room";

    second->hide();
    QApplication::processEvents();
    EXPECT_EQ(frameOf(*first), firstAlone) << "and gets it back";
}

// A window made narrower for a second one gets its width back only once nothing stands where it
// would go: a third, opened in the room the first gave up, holds it back after the second goes,
// until the third goes too.
TEST_F(WithoutWindowManager, AWindowThatMadeRoomGetsItBackOnceNothingStandsThere) {
    showTheTrayItem();
    auto large = open("Large", 0.88, 0.8);
    const QRect alone = frameOf(*large);
    auto second = open("Second", 0.36, 0.35);
    ASSERT_LT(frameOf(*large).width(), alone.width()) << "the large window made room";
    auto third = open("Third", 0.36, 0.35);
    ASSERT_TRUE(frameOf(*third).intersects(alone)) << "the third stands in the room the large one gave up";
    EXPECT_FALSE(frameOf(*third).intersects(frameOf(*large)) || frameOf(*third).intersects(frameOf(*second)));

    second->hide();
    QApplication::processEvents();
    EXPECT_LT(frameOf(*large).width(), alone.width()) << "held back while the third stands there";
    third->hide();
    QApplication::processEvents();
    EXPECT_EQ(frameOf(*large), alone) << "and back once it goes";
}

// Room made twice, for a tall window beside and then for one below: it comes back whole once
// both have gone, the first to go first.
TEST_F(WithoutWindowManager, RoomMadeForTwoWindowsComesBackWholeWhenBothGo) {
    showTheTrayItem();
    auto large = open("Large", 0.88, 0.8);
    const QRect alone = frameOf(*large);
    auto tall = open("Tall", 0.36, 0.75);
    auto low = open("Low", 0.36, 0.2);
    ASSERT_LT(frameOf(*large).width(), alone.width()) << "narrower for the tall one";
    ASSERT_LT(frameOf(*large).height(), alone.height()) << "shorter for the low one";
    for (QtWindow* w : {tall.get(), low.get()})
        EXPECT_FALSE(frameOf(*w).intersects(frameOf(*large))) << w->widget()->windowTitle().toStdString();

    tall->hide();
    QApplication::processEvents();
    low->hide();
    QApplication::processEvents();
    EXPECT_EQ(frameOf(*large), alone);
}

// A window the app puts elsewhere while it is shown (as the permission assistant goes beside
// System Settings): a place that covers nothing is kept, one over another window, or off the
// screen's edge, is made apart and within the screen again; by moveTo and by setFrame alike.
TEST_F(WithoutWindowManager, AShownWindowPutOverAnotherIsPutApartAgain) {
    showTheTrayItem();
    auto first = open("First", 0.5, 0.5);
    auto moved = open("Moved", 0.3, 0.3);
    const QRect firstFrame = frameOf(*first);
    const QSize size = frameOf(*moved).size();
    const QPoint free(screen().left() + 20, firstFrame.bottom() + 40);
    struct Case {
        const char* name;
        bool byFrame;
        QPoint to;
        bool kept;
    };
    for (const Case& c : {Case{"moveTo into free room", false, free, true},
                          Case{"moveTo over the first", false, firstFrame.center(), false},
                          Case{"setFrame over the first", true, firstFrame.topLeft() + QPoint(30, 30), false},
                          Case{"setFrame past the bottom edge", true,
                               QPoint(free.x(), screen().bottom() - size.height() / 2), false}}) {
        SCOPED_TRACE(c.name);
        if (c.byFrame)
            moved->setFrame({{double(c.to.x()), double(c.to.y())}, {double(size.width()), double(size.height())}});
        else moved->moveTo({double(c.to.x()), double(c.to.y())});
        QApplication::processEvents();
        const QRect m = frameOf(*moved);
        EXPECT_FALSE(m.intersects(frameOf(*first)));
        EXPECT_TRUE(screen().contains(m));
        if (c.kept) {
            EXPECT_EQ(m.topLeft(), c.to);
        }
        EXPECT_EQ(frameOf(*first), firstFrame) << "room enough: the first stays as it was";
    }
}

// A window that found too little room when it opened (beside one that could only get so much
// smaller) grows back to its size once the other goes, within the screen and clear of the tray
// item.
TEST_F(WithoutWindowManager, AWindowPlacedSmallerThanItAskedGrowsBackWhenTheOtherGoes) {
    showTheTrayItem();
    auto first = open("First", 0.6, 0.6);
    auto second = open("Second", 0.9, 0.8);
    const QRect placed = frameOf(*second);
    const QSize around = second->widget()->frameGeometry().size() - second->widget()->size();
    const QSize asked = QSize(int(screen().width() * 0.9), int(screen().height() * 0.8) + 28) + around;
    const QRect f = frameOf(*first);
    ASSERT_TRUE(placed.width() < asked.width() || placed.height() < asked.height())
        << "placed smaller beside the first: " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
        << placed.height() << " first " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
    EXPECT_FALSE(placed.intersects(frameOf(*first)));

    first->hide();
    QApplication::processEvents();
    const QRect grown = frameOf(*second);
    EXPECT_EQ(grown.size(), asked) << "its size back";
    EXPECT_TRUE(screen().contains(grown));
    const viewkit::Rect item = tray->anchor();
    EXPECT_FALSE(grown.intersects(QRect(int(item.minX()), int(item.minY()), int(item.width()), int(item.height()))))
        << "the tray item stays clear";
}

// A drawer opens where it was put (under the tray item) even where a window stands: the window
// gets narrower to free the place, and gets its width back when the drawer hides.
TEST_F(WithoutWindowManager, TheDrawerOpensWhereItWasPutAndTheWindowThereMakesRoom) {
    showTheTrayItem();
    auto wide = open("Wide", 0.9, 0.8);
    const QRect alone = frameOf(*wide);
    QtWindow drawer("Drawer", {260, 300}, QtWindow::Style::drawer);
    drawer.host().setRoot(make<Note>());
    const viewkit::Rect item = tray->anchor();
    const QPoint at(screen().right() + 1 - 8 - drawer.widget()->frameGeometry().width(), int(item.maxY()) + 6);
    drawer.moveTo({double(at.x()), double(at.y())});
    drawer.show(true);
    qttest::settle(rt, drawer, 2);
    EXPECT_EQ(frameOf(drawer).topLeft(), at) << "under the tray item, where it was put";
    EXPECT_EQ(frameOf(drawer).size(), QSize(260, 300 + 28)) << "at its size";
    EXPECT_LT(frameOf(*wide).width(), alone.width()) << "the window there made room";
    EXPECT_FALSE(frameOf(*wide).intersects(frameOf(drawer)));

    drawer.hide();
    QApplication::processEvents();
    EXPECT_EQ(frameOf(*wide), alone) << "and gets it back";
}

// A window whose content has a minimum width of its own, wider than the window's minimum, is
// not placed narrower than the content when room is short: it would show only a scrolled part.
TEST_F(WithoutWindowManager, AWindowIsNeverPlacedNarrowerThanItsContentCanBeLaidOut) {
    showTheTrayItem();
    auto first = open("First", 0.6, 0.6);
    const double least = screen().width() * 0.7;
    QtWindow second("Second", {screen().width() * 0.9, screen().height() * 0.8});
    second.setMinimumSize({300, 200});
    second.host().setRoot(make<Wide>(least));
    second.show(true);
    qttest::settle(rt, second, 2);
    EXPECT_GE(second.widget()->width(), int(least)) << "placed " << second.widget()->width() << " wide";
}

// A window with no minimum size of its own is not squeezed shorter than its content needs at
// its width, so its lower part (an assistant's buttons) stays in view.
TEST_F(WithoutWindowManager, AWindowIsNeverSqueezedShorterThanItsContent) {
    showTheTrayItem();
    auto first = open("First", 0.6, 0.6);
    const double tall = screen().height() * 0.7;
    QtWindow second("Second", {screen().width() * 0.5, screen().height() * 0.8});
    second.host().setRoot(make<Tall>(tall));
    second.show(true);
    qttest::settle(rt, second, 2);
    EXPECT_GE(second.widget()->height(), int(tall))
        << "placed " << second.widget()->width() << "x" << second.widget()->height();
}

// A window placed small for want of room, closed and shown again where nothing stands, opens at
// the size it was made for; so does a window put apart again while shown.
TEST_F(WithoutWindowManager, AWindowShownAgainAsksForTheSizeItWasMadeFor) {
    showTheTrayItem();
    auto first = open("First", 0.6, 0.6);
    auto second = open("Second", 0.9, 0.8);
    const QSize around = second->widget()->frameGeometry().size() - second->widget()->size();
    const QSize madeFor = QSize(int(screen().width() * 0.9), int(screen().height() * 0.8) + 28) + around;
    ASSERT_NE(frameOf(*second).size(), madeFor) << "placed smaller beside the first";
    second->hide();
    first->hide();
    QApplication::processEvents();
    second->show(true);
    qttest::settle(rt, *second, 2);
    EXPECT_EQ(frameOf(*second).size(), madeFor) << "its size back on a screen with room for it";
    EXPECT_TRUE(screen().contains(frameOf(*second)));
}
