// The display page and its windows in real Qt widgets on the demo desk: a brightness drag with
// the mouse, the full-screen patches with the pointer hidden and Escape on them, and the test
// pattern windows.

#include "ModelHarness.h"
#include "Platform/Camera/SimulatedCamera.h"
#include "Quendal/Display/FullScreenPatches.h"
#include "Quendal/Display/PatternWindows.h"
#include "Quendal/Display/QtDisplayWindows.h"
#include "Quendal/Display/Views.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtDesktop.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../../ViewKitQt/QtSliderPoints.h"
#include "../../ViewKitQt/QtTestApp.h"
#include "../../ViewKitQt/QtWheel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

using namespace displayapp;
using displayapp::testing::Harness;
namespace pd = platform::displays;
namespace q = viewkit::q;

using qttest::app;

// Pre-order search: a node is tested before its children, so the first match in tree order wins.
// The callback has no way to stop forEachChild, so the check on hit makes the remaining siblings
// do nothing and keeps a later match from replacing the first.
const viewkit::Node* findNode(const viewkit::Node& n, const viewkit::Query& query) {
    if (query.matches(n)) return &n;
    const viewkit::Node* hit = nullptr;
    n.forEachChild([&](const viewkit::Node& c) {
        if (!hit) hit = findNode(c, query);
    });
    return hit;
}

// Goes from a query to a widget in two steps: the node tree gives the id, the host gives the
// widget for that id. The result is null when there is no tree yet or nothing matches, which the
// tests use to assert that a text is on the page.
QWidget* widgetFor(viewkitqt::QtHost& host, const viewkit::Query& query) {
    const viewkit::Node* root = host.host().root();
    const viewkit::Node* n = root ? findNode(*root, query) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

// Takes the first slider in tree order and relies on the page putting brightness first. If another
// slider were placed above it, the tests below would drive that control while still checking the
// brightness value.
QSlider* brightnessSlider(viewkitqt::QtHost& host) { return qttest::sliderIn(widgetFor(host, q::slider())); }

// Hidden windows are left out, so a window that was closed but not yet deleted does not count as
// open. Qt promises no order for top-level widgets, so callers must not care which of two matching
// windows comes first.
std::vector<QWidget*> visibleWindowsTitled(const QString& prefix) {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(prefix)) found.push_back(w);
    return found;
}

// The demo desk with the display model over real Qt windows.
struct QtDesk : ::testing::Test {
    Harness h;
    // The simulated external monitor, set at the end of SetUp. Tests read its values directly and
    // compare them with what the page shows, so a page that only looks right still fails.
    std::shared_ptr<pd::SimulatedMonitor> monitor;

    // The order matters: widgets need the application object first, and the cameras and the
    // windows are both built from the desk. Tests start with a model that has already run for a
    // while.
    void SetUp() override {
        app();
        h.displays = pd::demo::makeDesk();
        pd::installDisplays(h.displays);
        h.cameras = platform::camera::demo::makeCameras(h.displays);
        auto s = h.setup(false);
        // Replaced before the model is created from this setup, so that patches and patterns open
        // as real Qt windows.
        s.windows = qtDisplayWindows(h.displays);
        h.model = AppModel::create(s);
        h.watch();
        h.start(5);
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a monitor that cannot be controlled.
        ASSERT_TRUE(h.model->controlsEnabled());
        monitor = h.displays->monitor(pd::demo::externalID);
    }
    // Also runs when an ASSERT ended the test early. Pattern windows left open would otherwise be
    // counted by the next test, since the search for windows covers the whole application.
    void TearDown() override {
        h.model->closePatterns();
        QApplication::processEvents();
    }
    // The display page in a window that has the keys, settled.
    std::unique_ptr<viewkitqt::QtWindow> activePage() {
        auto w = std::make_unique<viewkitqt::QtWindow>("Display", viewkit::Size{640, 1400});
        w->host().environmentObject(*h.model);
        w->host().setRoot(viewkit::make<DisplayPanel>());
        w->show(true);
        // Keys sent to a window reach its focused widget, which needs an active window. This is an
        // EXPECT because the ASSERT macros return without a value and cannot be used in a function
        // that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w->widget()));
        settle(w.get());
        return w;
    }
    // Each round moves the model's clock, then lets the view catch up, then lets Qt handle its
    // events; the repeats carry through work that one stage queues for another. The time given is
    // per round: settle(&window, 1) advances 3 seconds, and the default advances 0.3.
    void settle(viewkitqt::QtWindow* w = nullptr, double seconds = 0.1) {
        for (int i = 0; i < 3; ++i) {
            h.advance(seconds);
            if (w) w->host().settle();
            QApplication::processEvents();
        }
    }
};

// Drags the handle left in five moves and checks the monitor's request counter before the release
// and again after it. The draft holds the value in between, and the release turns it into one
// write.
TEST_F(QtDesk, DraggingBrightnessWithTheMouseCommitsOnceAtTheRelease) {
    viewkitqt::QtWindow window("Display", {640, 1400});
    window.host().environmentObject(*h.model);
    window.host().setRoot(viewkit::make<DisplayPanel>());
    window.show(false);
    settle(&window);
    QSlider* slider = brightnessSlider(window.host());
    ASSERT_NE(slider, nullptr);
    const int start = static_cast<int>(monitor->value(0x10).value());
    // The widget works in its own steps over the 0-100 range.
    ASSERT_EQ(std::lround(100.0 * slider->value() / slider->maximum()), start);

    // The press has to land on the handle itself, because a press elsewhere on the track moves the
    // slider to that point instead of starting from the current value.
    const QRect handle = qttest::handleRect(slider);
    QWidget* top = slider->window();
    const QPoint from = slider->mapTo(top, handle.center());
    // A quarter of the slider's width to the left, at the same height. The exact value there
    // depends on the style's geometry, so the test later asks only that the draft is below the
    // start.
    const QPoint to = slider->mapTo(top, QPoint(handle.center().x() - slider->width() / 4, handle.center().y()));
    const int setRequestsBefore = monitor->setRequestsTaken();

    // Events go to the top-level window handle rather than to the slider, so Qt itself finds the
    // widget under the pointer. That is why the points were mapped to the top widget's
    // coordinates.
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 5; ++i) {
        // Multiplying before dividing keeps the steps even: for a distance of -100 the offsets are
        // -20, -40, -60, -80 and -100. The last move lands on the release point, so the release
        // itself adds no movement.
        const QPoint p = from + (to - from) * i / 5;
        // A move names no button as its cause but carries the left button as held down, which is
        // how Qt events tell a drag from a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(p), top->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(top->windowHandle(), &move);
        // Time passes after each move, so a write wrongly started by moving would have reached the
        // monitor before the counter is checked.
        settle(&window);
    }
    EXPECT_EQ(monitor->setRequestsTaken(), setRequestsBefore) << "moving writes nothing";
    ASSERT_TRUE(h.model->drafts.get().contains(displaycore::Control::brightness));
    // Copied before the release, since the commit may remove the draft and the final value is
    // compared with it.
    const double draft = h.model->drafts.get().at(displaycore::Control::brightness);
    EXPECT_LT(draft, start);

    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, to);
    settle(&window, 1);
    // Commits are counted by their status lines. The monitor's own request counter is only
    // required to have grown.
    int writes = 0;
    for (const auto& st : h.statuses) writes += st.starts_with("Brightness: ") ? 1 : 0;
    EXPECT_EQ(writes, 1) << "one write at the end of the drag";
    EXPECT_GT(monitor->setRequestsTaken(), setRequestsBefore);
    // The draft is a fraction while the monitor holds whole numbers, so the row's own rounding is
    // applied first: a draft of 45.6 must arrive as 46.
    EXPECT_EQ(monitor->value(0x10).value(), SettingRow::rounded(draft));
    EXPECT_NE(widgetFor(window.host(), q::text("verified by readback")), nullptr);
}

// A click on the brightness track, and then arrow keys, reach the monitor: each ends an edit,
// the row commits it, and the readback line stands beside the value the slider shows.
TEST_F(QtDesk, ATrackClickAndArrowKeysOnBrightnessReachTheMonitor) {
    const auto page = activePage();
    auto& window = *page;
    QSlider* slider = brightnessSlider(window.host());
    ASSERT_NE(slider, nullptr);
    QWindow* top = slider->window()->windowHandle();
    const int start = static_cast<int>(monitor->value(0x10).value());
    auto shownBeside = [&] {
        // The number right of the slider, as the row draws it.
        const viewkit::Node* row = window.host().host().root();
        const viewkit::Node* n = row ? findNode(*row, q::slider()) : nullptr;
        // -1 stands for no slider on the page; it cannot equal a brightness between 0 and 100, so
        // the comparison fails clearly.
        return n ? static_cast<int>(std::lround(n->number)) : -1;
    };
    // Compares the same number in the monitor, in the slider's node and in the text beside the
    // label. These are EXPECTs, so one run shows each place that disagrees.
    auto verifiedAt = [&](int value) {
        EXPECT_EQ(monitor->value(0x10).value(), value) << "the monitor has it";
        EXPECT_EQ(shownBeside(), value) << "the slider shows it";
        EXPECT_NE(widgetFor(window.host(), q::text(std::to_string(value) + " / 100")), nullptr)
            << "the read value beside the label";
        EXPECT_NE(widgetFor(window.host(), q::text("verified by readback")), nullptr);
    };

    // Keeps the target at least 25 away from the start: 30 goes to 75, 70 goes to 25. A small step
    // in either direction could then not be mistaken for a jump to the clicked point.
    const int target = start < 50 ? 75 : 25;
    QTest::mousePress(top, Qt::LeftButton, {}, qttest::trackPoint(slider, target / 100.0));
    settle(&window);
    EXPECT_EQ(monitor->value(0x10).value(), start) << "nothing is sent while the button is down";
    QTest::mouseRelease(top, Qt::LeftButton, {}, qttest::trackPoint(slider, target / 100.0));
    settle(&window, 1);
    // The value really reached, which may differ from the target by up to 2 because pixels are
    // coarser than values. The key steps below count from this number.
    const int clicked = static_cast<int>(monitor->value(0x10).value());
    EXPECT_NEAR(clicked, target, 2) << "the value of the point clicked, not a page step";
    verifiedAt(clicked);

    // The click gave the slider the focus: two arrows up, one edit, one write.
    auto writes = [&] {
        int n = 0;
        for (const auto& st : h.statuses) n += st.starts_with("Brightness: ") ? 1 : 0;
        return n;
    };
    // Taken after the click, so the click's own write is already included and the keys are
    // measured alone.
    const int writesBefore = writes();
    QTest::keyClick(top, Qt::Key_Right);
    // Three rounds of 0.05 move the clock only 0.15 seconds, so the second key falls into the edit
    // the first one opened. The 3 seconds further down let that edit end.
    settle(&window, 0.05);
    QTest::keyClick(top, Qt::Key_Right);
    settle(&window, 0.05);
    EXPECT_EQ(writes(), writesBefore) << "not while the keys come";
    EXPECT_EQ(shownBeside(), clicked + 2);
    settle(&window, 1);
    EXPECT_EQ(writes(), writesBefore + 1) << "one write at the end of the edit";
    verifiedAt(clicked + 2);
    // One step back from clicked + 2, in an edit of its own, so the expected value is clicked + 1.
    QTest::keyClick(top, Qt::Key_Left);
    settle(&window, 1);
    verifiedAt(clicked + 1);
}

// Keys on brightness, then a press on the contrast track before their edit ended: brightness is
// written, and contrast, whose edit ends while that write runs (its row disabled under the
// pointer), is not written and shows the monitor's value again rather than where it was let go.
TEST_F(QtDesk, AnEditEndingWhileAnotherWriteRunsLeavesItsSliderAtTheMonitorsValue) {
    const auto page = activePage();
    auto& window = *page;
    // The rows' sliders in catalogue order: brightness, then contrast.
    auto sliders = [&] {
        // Collected anew on each call, so the last check reads the tree as it stands then and does
        // not use node pointers kept from before the edits.
        std::vector<const viewkit::Node*> found;
        // A std::function, because the lambda has to call itself by name for the children. A node
        // is added before its children are visited, which keeps the sliders in page order.
        std::function<void(const viewkit::Node&)> collect = [&](const viewkit::Node& n) {
            if (n.kind == viewkit::Kind::slider) found.push_back(&n);
            n.forEachChild(collect);
        };
        collect(*window.host().host().root());
        return found;
    };
    // Guards the two index accesses that follow; without it a page with a single slider would read
    // past the end.
    ASSERT_GE(sliders().size(), 2u);
    QSlider* brightness = qttest::sliderIn(window.host().widgetFor(sliders()[0]->id));
    QSlider* contrast = qttest::sliderIn(window.host().widgetFor(sliders()[1]->id));
    ASSERT_NE(brightness, nullptr);
    ASSERT_NE(contrast, nullptr);
    QWindow* top = brightness->window()->windowHandle();
    const int startBrightness = static_cast<int>(monitor->value(0x10).value());
    const int startContrast = static_cast<int>(monitor->value(0x12).value());

    // Clicking the middle of the handle gives the slider the focus without moving it, so the arrow
    // key below leads to exactly startBrightness + 1.
    QTest::mouseClick(top, Qt::LeftButton, {}, qttest::handleCentre(brightness));
    settle(&window, 1);
    // No settle follows on purpose: the brightness edit must still be open when the contrast track
    // is pressed.
    QTest::keyClick(top, Qt::Key_Right);
    // At least 30 away from the start, so a contrast value that did get written, or a slider left
    // where it was let go, cannot pass for the old value.
    const double target = startContrast > 50 ? 0.2 : 0.8;
    QTest::mousePress(top, Qt::LeftButton, {}, qttest::trackPoint(contrast, target));
    // The clock moves 3 seconds with the button held, long enough for the brightness edit to end
    // and its write to begin while contrast is still being edited.
    settle(&window, 1);
    QTest::mouseRelease(top, Qt::LeftButton, {}, qttest::trackPoint(contrast, target));
    settle(&window, 1);
    EXPECT_EQ(monitor->value(0x10).value(), startBrightness + 1) << "the keys' edit was written";
    EXPECT_EQ(monitor->value(0x12).value(), startContrast) << "the contrast write never started";
    EXPECT_EQ(sliders()[1]->number, startContrast) << "the contrast slider shows what the monitor has";
}

// The wheel over the brightness slider scrolls the page (in a scroll view, as the window shows
// it) and leaves the monitor alone.
TEST_F(QtDesk, TheWheelOverBrightnessScrollsThePageAndChangesNothing) {
    // Half the height of the other windows, so the page is longer than its view. The assertion on
    // the scroll bar's maximum confirms there is something to scroll.
    viewkitqt::QtWindow window("Display", {640, 700});
    window.host().environmentObject(*h.model);
    window.host().setRoot(viewkit::ScrollView(viewkit::make<DisplayPanel>()));
    window.show(false);
    settle(&window);
    QSlider* slider = brightnessSlider(window.host());
    ASSERT_NE(slider, nullptr);
    QScrollArea* area = nullptr;
    // Climbs from the slider to the nearest scroll area around it. qobject_cast gives null for
    // other widget types, so the loop goes on until it finds one or runs out of parents.
    for (QWidget* p = slider->parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea*>(p);
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    const int start = static_cast<int>(monitor->value(0x10).value());
    const int writes = monitor->setRequestsTaken();
    const int before = area->verticalScrollBar()->value();
    qttest::turnWheel(slider, -1);
    settle(&window, 1);
    EXPECT_GT(area->verticalScrollBar()->value(), before) << "the page scrolls";
    EXPECT_EQ(monitor->value(0x10).value(), start);
    EXPECT_EQ(monitor->setRequestsTaken(), writes);
    const auto& drafts = h.model->drafts.get();
    const auto draft = drafts.find(displaycore::Control::brightness);
    // Either no draft exists or it still equals the monitor's value; both mean that the wheel did
    // not edit anything.
    if (draft != drafts.end()) {
        EXPECT_EQ(draft->second, start) << "not even a draft moved";
    }
}

// Runs a real match up to the point where both screens are covered, then cancels it from one of
// the patches. The model, the windows and the pointer must all return to their idle state.
TEST_F(QtDesk, PatchesHideThePointerAndEscapeOnThemCancelsTheRun) {
    h.model->startMatch();
    ASSERT_TRUE(h.model->matching.get());
    ASSERT_TRUE(h.runUntil(
        [&] {
            // The harness moves the model's clock but not Qt's event loop, so the condition has to
            // process Qt events itself for windows to appear. The second wait does the same.
            QApplication::processEvents();
            return visibleWindowsTitled("Match patch").size() == 2;
        },
        60));
    // Qt returns null when no override cursor is set, so this must hold before the shape is read.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    for (QWidget* w : visibleWindowsTitled("Match patch")) EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);

    // Either patch will do, as both must react to Escape. The key is sent to the widget itself.
    QTest::keyClick(visibleWindowsTitled("Match patch").front(), Qt::Key_Escape);
    ASSERT_TRUE(h.runUntil(
        [&] {
            QApplication::processEvents();
            return !h.model->matching.get();
        },
        30));
    QApplication::processEvents();
    EXPECT_EQ(h.model->matchLog.get().back(), "Cancelled.");
    EXPECT_TRUE(visibleWindowsTitled("Match patch").empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the pointer shows again";
}

TEST_F(QtDesk, PatternWindowsOpenOnBothScreensAndClose) {
    h.model->openPatterns();
    QApplication::processEvents();
    const auto windows = visibleWindowsTitled("Test pattern — ");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(h.model->status.get(), "Pattern open on both displays. Drag the windows side by side.");
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // The width is 60% of the available width but at most 900, with one pixel allowed for
    // rounding. On a screen 1440 wide the limit is 864.
    for (QWidget* w : windows) EXPECT_LE(w->width(), std::min(900, static_cast<int>(0.6 * avail.width())) + 1);
    h.model->openPatterns();
    QApplication::processEvents();
    EXPECT_EQ(visibleWindowsTitled("Test pattern — ").size(), 2u) << "opening again replaces the windows";
    h.model->closePatterns();
    QApplication::processEvents();
    EXPECT_TRUE(visibleWindowsTitled("Test pattern — ").empty());
}

// Pattern windows closed one by one from their own close control: the page's line follows,
// and says so once both are gone.
TEST_F(QtDesk, ClosingThePatternWindowsChangesTheLineThatSaysTheyAreOpen) {
    auto page = activePage();
    h.model->openPatterns();
    settle(page.get());
    auto windows = visibleWindowsTitled("Test pattern — ");
    ASSERT_EQ(windows.size(), 2u);
    ASSERT_EQ(h.model->status.get(), "Pattern open on both displays. Drag the windows side by side.");
    // Uses the window's own close control when it has one, and asks the window to close otherwise.
    // The settle then lets the model notice and the page redraw its line.
    const auto closeByItsCross = [&](QWidget* w) {
        auto* cross = w->findChild<QAbstractButton*>("windowCloseControl");
        if (cross) QTest::mouseClick(cross, Qt::LeftButton);
        else w->close(); // a window manager's close
        settle(page.get());
    };
    closeByItsCross(windows[0]);
    EXPECT_EQ(visibleWindowsTitled("Test pattern — ").size(), 1u);
    EXPECT_EQ(h.model->status.get(), "Pattern open on 1 display(s).");
    // Searched again, because the earlier list still holds the window that was just closed and its
    // remaining entry is simpler to find by visibility.
    closeByItsCross(visibleWindowsTitled("Test pattern — ").at(0));
    EXPECT_TRUE(visibleWindowsTitled("Test pattern — ").empty());
    EXPECT_EQ(h.model->status.get(), "Pattern closed.");
    const viewkit::Node* root = page->host().host().root();
    ASSERT_NE(root, nullptr);
    // Checks the drawn page as well as the model: the new line must be there in full, and no text
    // may still contain the old one.
    EXPECT_NE(qttest::findNode(*root, viewkit::q::text("Pattern closed.")), nullptr);
    EXPECT_EQ(qttest::findNode(*root, viewkit::q::containing("Pattern open on both displays")), nullptr);
}

// Drives the patches directly, without a model. They are given screens 2 and 9, but the lookup
// knows only 2, so 9 plays the part of a display that is not connected.
TEST(FullScreenPatchesTest, OneHideForTwoShowsMissingScreenSkippedFreshWindowsAfterFinish) {
    app();
    runtime::TestRuntime rt;
    const ScreenPlace place{{{0, 0}, {400, 300}}, {{0, 20}, {400, 280}}, "Screen"};
    auto patches = std::make_shared<FullScreenPatches>(
        viewkitqt::makeQtDesktop(),
        [place](std::uint32_t id) { return id == 2 ? std::optional<ScreenPlace>(place) : std::nullopt; }, nullptr, 2,
        9);
    // Runs one show or finish to its end and then lets Qt apply it, so the checks after each call
    // see the finished state.
    auto run = [&](runtime::Task<void> t) {
        runtime::spawn(rt.main(), std::move(t));
        rt.runUntilIdle();
        QApplication::processEvents();
    };
    run(patches->show(1.0, std::nullopt));
    EXPECT_TRUE(patches->cursorHidden());
    EXPECT_EQ(patches->windowCount(), 1u) << "screen 9 is not connected";
    EXPECT_EQ(patches->level(2), 1.0);
    // A second show changes the level but must not hide the pointer again. Qt keeps override
    // cursors on a stack, so a second hide would leave one behind after the single restore in
    // finish.
    run(patches->show(0.5, 0.5));
    EXPECT_EQ(patches->level(2), 0.5);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    run(patches->finish());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one restore for the one hide";
    EXPECT_EQ(patches->windowCount(), 0u);
    // Finishing twice must do no harm: there are no windows left to close and no cursor left to
    // restore.
    run(patches->finish());
    EXPECT_FALSE(patches->cursorHidden());
    // The first argument belongs to screen 2. With no level given for it, its patch still opens,
    // at 0.0.
    run(patches->show(std::nullopt, 1.0));
    EXPECT_EQ(patches->windowCount(), 1u);
    EXPECT_EQ(patches->level(2), 0.0) << "an absent level is black";
    run(patches->finish());
}

} // namespace

namespace {

// The pattern as its window draws it: white, grey and dark fields over the eleven steps.
TEST(PatternViewQt, DrawsTheFieldsAndTheSteps) {
    app();
    runtime::TestRuntime rt;
    viewkitqt::QtWindow window(displayapp::Pattern::windowTitle("Screen"), {864, 525});
    window.host().setRoot(viewkit::make<displayapp::PatternView>());
    window.show(false);
    window.host().settle();
    QApplication::processEvents();
    const std::string path = ::testing::TempDir() + "/display-pattern.png";
    ASSERT_TRUE(window.renderToPNG(path));
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    // The image may have more pixels than the window has points. On a display with scale 2 it is
    // 1728 wide, sx is 2, and point 20 is read at pixel 40.
    const double sx = img.width() / 864.0, sy = img.height() / 525.0;
    auto grey = [&](double x, double y) {
        return qGray(img.pixel(static_cast<int>(x * sx), static_cast<int>(y * sy)));
    };
    EXPECT_GT(grey(20, 20), 245) << "white field";
    // The samples are taken at x = 20, 432 and 844, one in each field and away from the edges. The
    // small tolerance leaves room for colour rounding.
    EXPECT_NEAR(grey(864 / 2.0, 20), 128, 3) << "neutral grey field";
    EXPECT_NEAR(grey(864 - 20, 20), 64, 3) << "dark field";
    // The samples at x = 5 and x = 859 fall in the first and last step, and y = 465 is low enough
    // to be below the fields.
    EXPECT_LT(grey(5, 525 - 60), 10) << "step 0 is black";
    EXPECT_GT(grey(864 - 5, 525 - 60), 245) << "step 100 is white";
}

} // namespace

namespace {

// A real click on the text of a display card (not on "Use") chooses that display.
TEST(DisplayListQt, AClickOnACardChoosesItsDisplay) {
    app();
    // Needs two displays that can be controlled: one is selected after the start, and the other is
    // the one to click.
    Harness h;
    auto a = displayapp::testing::external("UUID-A", 111111, 2);
    auto c = displayapp::testing::external("UUID-C", 333333, 4);
    c.identity.productName = "Third 32";
    auto fake = std::make_shared<displaycore::FakeTransport>(
        std::vector<displaycore::DisplayDescriptor>{displayapp::testing::builtIn(), a, c});
    displayapp::testing::seed(*fake, a.uuid);
    displayapp::testing::seed(*fake, c.uuid);
    h.makeWith(fake);
    h.start(3);
    viewkitqt::QtWindow window("Display", {640, 900});
    window.host().environmentObject(*h.model);
    window.host().setRoot(viewkit::make<DisplayPanel>());
    window.show(false);
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            h.advance(0.5);
            window.host().settle();
            QApplication::processEvents();
        }
    };
    settle();
    // The test does not depend on which display the model selected first: it picks whichever of
    // the two is not selected. The card's product name then identifies the label to click.
    const std::string other = h.model->selectedUUID.get() == std::optional<std::string>("UUID-C") ? "UUID-A" : "UUID-C";
    const std::string name = other == "UUID-C" ? "Third 32" : "Studio 27";
    QWidget* label = widgetFor(window.host(), q::text(name));
    ASSERT_NE(label, nullptr);
    QWidget* top = label->window();
    // The click lands on the label's text but is sent to the window, so it works only if the card
    // takes clicks that fall on its contents.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, label->mapTo(top, label->rect().center()));
    settle();
    EXPECT_EQ(h.model->selectedUUID.get(), other);
}

} // namespace
