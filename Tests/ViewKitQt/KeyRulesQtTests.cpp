// The shared tables of key cases with real Qt key events, sent to the window in front (the
// popover, the sheet or the main window) as the window system would; the ring each Tab stop
// draws, in the window's pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "../ViewKit/KeyCases.h"
#include "FocusRingPixels.h"
#include "QtTestApp.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/KeyMapping.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

using namespace viewkit;
using viewkitqt::QtHost;
using viewkitqt::QtWindow;

namespace {

using qttest::findNode;

// Drives a window the way a user would: a control is found by query and clicked at its centre, and
// keys go to whichever window is in front. Both actions settle before they return, so the caller
// can check state right after. The struct holds references only, so the runtime and the window
// must outlive it.
struct QtKeyDriver {
    runtime::TestRuntime& rt;
    QtWindow& window;

    // Work done in one of the three queues can leave work for another, so they are drained in
    // turn, three rounds over. The count is fixed: a longer chain of follow-up work would need
    // more rounds.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            window.host().settle();
            QApplication::processEvents();
        }
    }
    // The main tree is searched first, then the presentations in order while nothing has been
    // found, so a match in the main window wins over the same control in a sheet. Returns null
    // when no tree has a match.
    QWidget* widget(const Query& q) {
        const Node* n = nullptr;
        if (const Node* r = window.host().host().root()) n = findNode(*r, q);
        for (const Node* p : window.host().host().presentations())
            if (!n) n = findNode(*p, q);
        return n ? window.host().widgetFor(n->id) : nullptr;
    }
    void click(const Query& q) {
        QWidget* w = widget(q);
        // A failed assertion leaves only this function; the calling test carries on with its keys
        // and expectations.
        ASSERT_NE(w, nullptr) << q.describe();
        QWidget* top = w->window();
        // The click goes to the native window that holds the widget, which for a control in a
        // sheet or popover may not be the main one, so the centre is mapped into that window's
        // coordinates.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
        settle();
    }
    // The last presentation window counts as the front one, and the main window does when none is
    // open.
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
        // Qt reports Shift+Tab as a key of its own, so tab with the shift flag is sent as
        // Key_Backtab, still with ShiftModifier, and plain tab as Key_Tab.
        case keycode::tab: key = (k.flags & keyflag::shift) ? Qt::Key_Backtab : Qt::Key_Tab; break;
        case keycode::space: key = Qt::Key_Space; break;
        case keycode::downArrow: key = Qt::Key_Down; break;
        case keycode::upArrow: key = Qt::Key_Up; break;
        case keycode::leftArrow: key = Qt::Key_Left; break;
        case keycode::rightArrow: key = Qt::Key_Right; break;
        default: FAIL() << "no Qt key for " << k.code;
        }
        // Shift is the only flag carried over to Qt; a case that relies on another modifier needs
        // a mapping here first.
        const Qt::KeyboardModifiers mods = (k.flags & keyflag::shift) ? Qt::ShiftModifier : Qt::NoModifier;
        // Looked up again at every press, because the key before may have opened or closed a sheet
        // or popover.
        QWindow* target = front();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
        settle();
    }
};

} // namespace

TEST(KeyRulesQt, TheSharedTableWithRealKeyEvents) {
    qttest::app();
    for (const auto& c : keycases::cases()) {
        SCOPED_TRACE(c.name);
        // Every case gets its own runtime, log and window, so focus, open presentations and log
        // entries can't leak from one case into the next. The runtime is declared before the
        // window and so is destroyed after it.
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
            // This click settles before the next lookup, so a button that arrives with the sheet
            // can be found among the presentations.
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

namespace {

// What the open pop-up is, by the name a case uses: the menu by its first item, a pop-up
// picker's list by its picker.
std::string openPopUp() {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return "";
    if (auto* menu = qobject_cast<QMenu*>(popup)) {
        const auto actions = menu->actions();
        // The emptiness check must come first, since front() on an empty list is undefined. A menu
        // that starts with "Duplicate" is reported as "Actions"; the other names only make a
        // mismatch readable.
        return !actions.empty() && actions.front()->text() == "Duplicate" ? "Actions" : "another menu";
    }
    // A combo box's list pops up in a container below the combo box in the parent chain, so
    // walking up from the pop-up finds the picker it belongs to.
    for (QWidget* w = popup; w; w = w->parentWidget())
        if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->accessibleName().toStdString();
    return "another pop-up";
}

} // namespace

TEST(KeyRulesQt, TheControlTableWithRealKeyEvents) {
    qttest::app();
    for (const auto& c : keycases::controlCases()) {
        SCOPED_TRACE(c.name);
        runtime::TestRuntime rt;
        auto log = std::make_shared<std::vector<std::string>>();
        QtWindow window("Keys", {480, 360});
        std::vector<std::string> urls;
        // Collects the URLs handed to the host, so the case can check both how many were opened
        // and which came last.
        window.host().setURLHandler([&urls](const std::string& url) { urls.push_back(url); });
        window.host().setRoot(make<keycases::ControlKeyPage>(log));
        window.show(false);
        QtKeyDriver d{rt, window};
        d.settle();
        for (const auto& k : c.keys) d.press(k);
        EXPECT_EQ(keycases::joined(*log), c.log);
        EXPECT_EQ(keycases::focusName(window.host().host().node(window.host().host().focusedNode())), c.focused);
        EXPECT_EQ(openPopUp(), c.opened);
        EXPECT_EQ(static_cast<int>(urls.size()), c.urls);
        // The count above is only an expectation and doesn't stop the test, so back() has to be
        // guarded against an empty list.
        if (!urls.empty()) {
            EXPECT_EQ(urls.back(), keycases::kPaneURL);
        }
        // Escape closes what opened, and the focus stays.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            // Sent to the pop-up itself, as front() knows only the host's own windows. The active
            // pop-up is application-wide, so one left open would still be there for the next case.
            QTest::keyClick(popup, Qt::Key_Escape);
            d.settle();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            EXPECT_EQ(keycases::focusName(window.host().host().node(window.host().host().focusedNode())), c.focused);
        }
        window.hide();
    }
}

// A menu opened with Space is worked with the menu's own keys: Down to an item, Return chooses.
TEST(KeyRulesQt, AMenuOpenedWithSpaceChoosesWithDownAndReturn) {
    qttest::app();
    runtime::TestRuntime rt;
    auto log = std::make_shared<std::vector<std::string>>();
    QtWindow window("Keys", {480, 360});
    window.host().setRoot(make<keycases::ControlKeyPage>(log));
    window.show(false);
    QtKeyDriver d{rt, window};
    d.settle();
    d.press(keycases::kTab);
    d.press(keycases::kSpace);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The first Down highlights the first item and the second moves on to the next, which is why
    // the log must read "remove". The keys go straight to the menu, not through press().
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    d.settle();
    EXPECT_EQ(keycases::joined(*log), "remove");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

namespace {

// One of each kind of Tab stop, in this order.
class EveryTabStop final : public View {
  public:
    State<bool> on{this, false};
    State<bool> open{this, false};
    State<int> mode{this, 0};
    State<int> size{this, 0};
    State<double> level{this, 0.5};
    State<int> count{this, 1};
    // The order here must match the list of names in the test below, which Tab walks in step. The
    // spacing of 12 keeps the bands searched for rings apart: two neighbours' margins of 5 take up
    // only 10.
    Element body() const override {
        return VStack(
                   leading, 12,
                   {
                       Button("Save", [] {}),
                       Toggle("Flag", on.binding()),
                       Menu("Actions", {Button("Duplicate", [] {})}),
                       Picker<int>("Mode", mode.binding(), {{0, "One"}, {1, "Two"}})
                           .pickerStyle(PickerStyle::segmented)
                           .labelsHidden(),
                       Picker<int>("Size", size.binding(), {{0, "Small"}, {1, "Large"}}).pickerStyle(PickerStyle::menu),
                       Link("Open pane", keycases::kPaneURL),
                       Slider(level.binding(), 0, 1).accessibilityLabel("Level").frame(160, std::nullopt),
                       Stepper("Count", count.binding(), 0, 9),
                       DisclosureGroup("More", open.binding(), {Text("Inside")}),
                       Canvas([](Painter&, Size) {}).frame(22, 60).focusable().accessibilityLabel("Band"),
                   })
            .padding(24);
    }
};

} // namespace

// Every Tab stop draws a ring just outside what it draws while it has the focus, and none
// once the focus moves on, in the light and the dark appearance.
TEST(KeyRulesQt, EveryTabStopDrawsAFocusRing) {
    qttest::app();
    const std::vector<std::string> stops = {"Save",      "Flag",  "Actions", "Mode", "Size",
                                            "Open pane", "Level", "Count",   "More", "Band"};
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        runtime::TestRuntime rt;
        QtWindow window("Rings", {420, 640});
        window.setColorScheme(scheme);
        window.host().setRoot(make<EveryTabStop>());
        window.show(false);
        QtKeyDriver d{rt, window};
        d.settle();
        Host& host = window.host().host();
        // Gives the rectangle a node draws in the main window's coordinates, the ones the grabbed
        // image is read with. A content origin of (2.6, 3.4) in a widget at (24, 24) rounds to (3,
        // 3) and lands at (27, 27).
        auto shown = [&](NodeId id) {
            QWidget* w = window.host().widgetFor(id);
            const Rect c = window.host().contentRectFor(id);
            const QPoint at =
                w->mapTo(window.widget(), QPoint(int(std::lround(c.origin.x)), int(std::lround(c.origin.y))));
            return QRect(at, QSize(int(std::lround(c.size.width)), int(std::lround(c.size.height))));
        };
        std::vector<NodeId> ids;
        for (const std::string& name : stops) {
            d.press(keycases::kTab);
            const Node* f = host.node(host.focusedNode());
            ASSERT_NE(f, nullptr) << name;
            EXPECT_EQ(keycases::focusName(f), name);
            ids.push_back(f->id);
            // One image serves both checks: the ring on the stop that has the focus and its
            // absence on the one before.
            const QImage image = window.widget()->grab().toImage();
            // For a rectangle of 22 by 60, the band 5 wide has 32 * 70 - 22 * 60 = 920 pixels, so
            // 12 leaves ample room for thin or blended rings.
            EXPECT_GE(qttest::ringPixelsAround(image, shown(f->id), 5), 12) << name << ": a ring while focused";
            if (ids.size() > 1) {
                // The current id is already in the list, so the previous stop is second from the
                // end: with three ids, index 1. Up to two stray coloured pixels are tolerated.
                EXPECT_LE(qttest::ringPixelsAround(image, shown(ids[ids.size() - 2]), 5), 2)
                    << name << ": none on the one before";
            }
        }
        window.hide();
    }
}

// A key that a tap takes and posts again (the system's keyboard path says it did not reach the
// window as typed) is typed into the window's focused control as the key itself, also in a
// window with no views: the arrows, Home and End move a list, Tab moves the focus, the text
// keys type and Delete erases, Space works a check box (on its release), Return presses the
// default button and Escape closes the dialog.
TEST(KeyRulesQt, EveryKeyATapPostsAgainReachesTheFocusedControlOfAWindowWithNoViews) {
    qttest::app();
    int passed = 0;
    // Each key is refused as typed and handed back unchanged as its own replacement, so what
    // reaches a control has come by the posting route. The counter proves that the path was really
    // used.
    viewkitqt::setKeyboardPath([&passed](const KeyEvent& typed) {
        ++passed;
        KeyPassage passage;
        passage.asTyped = false;
        passage.instead.push_back(typed);
        return passage;
    });
    // The path outlives this test unless it is cleared, and its lambda refers to the local
    // counter. The destructor clears it even when an assertion returns early, and before the
    // counter goes, being declared later.
    struct Reset {
        ~Reset() { viewkitqt::setKeyboardPath({}); }
    } reset;

    QDialog dialog;
    auto* list = new QListWidget(&dialog);
    list->addItems({"One", "Two", "Three", "Four"});
    auto* field = new QLineEdit(&dialog);
    auto* box = new QCheckBox("Keep", &dialog);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* column = new QVBoxLayout(&dialog);
    for (QWidget* w : std::initializer_list<QWidget*>{list, field, box, ok}) column->addWidget(w);
    // Keys go to the dialog's native window and not to a control, so Qt's own focus decides who
    // gets them. Processing events afterwards delivers the keys that were posted again. The dialog
    // must have been shown for the handle to exist.
    const auto typeAll = [&](std::initializer_list<Qt::Key> keys) {
        for (Qt::Key k : keys) QTest::keyClick(dialog.windowHandle(), k);
        QApplication::processEvents();
    };

    dialog.show();
    dialog.activateWindow();
    list->setFocus();
    list->setCurrentRow(0);
    QApplication::processEvents();
    // The row goes 0, 1, 2 with two Downs, back to 1 with Up, to 3 with End and to 0 with Home.
    typeAll({Qt::Key_Down, Qt::Key_Down});
    EXPECT_EQ(list->currentRow(), 2) << "Down";
    typeAll({Qt::Key_Up});
    EXPECT_EQ(list->currentRow(), 1) << "Up";
    typeAll({Qt::Key_End});
    EXPECT_EQ(list->currentRow(), 3) << "End";
    typeAll({Qt::Key_Home});
    EXPECT_EQ(list->currentRow(), 0) << "Home";
    EXPECT_GT(passed, 0) << "the keys took the keyboard path";

    typeAll({Qt::Key_Tab});
    // Fatal, because the keys that follow would otherwise be typed into the wrong control.
    ASSERT_TRUE(field->hasFocus()) << "Tab";
    // The text goes "a", "ab", then "cab" as Home puts the cursor in front, and Backspace at the
    // end leaves "ca".
    typeAll({Qt::Key_A, Qt::Key_B, Qt::Key_Home, Qt::Key_C, Qt::Key_End, Qt::Key_Backspace});
    EXPECT_EQ(field->text(), "ca") << "text, Home, End and Delete";
    typeAll({Qt::Key_Tab});
    ASSERT_TRUE(box->hasFocus());
    typeAll({Qt::Key_Space});
    EXPECT_TRUE(box->isChecked()) << "Space";
    // The focus is still on the check box, which doesn't use Return, so the key passes up to the
    // dialog and clicks its default button.
    typeAll({Qt::Key_Return});
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Return";
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.activateWindow();
    // Escape is typed with the line edit focused, so it has to pass from there up to the dialog,
    // which rejects and hides.
    field->setFocus();
    QApplication::processEvents();
    typeAll({Qt::Key_Escape});
    EXPECT_FALSE(dialog.isVisible()) << "Escape";
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
