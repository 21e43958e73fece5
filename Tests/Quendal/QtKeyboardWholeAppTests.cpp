// The running app on the demo desk in real Qt windows, used from the keyboard with real Qt key
// events: the clipboard's hot key typed into the main window takes the simulated Mac's event
// path and opens the picker while other keys still type into the focused field; the External
// displays page's tabs are reached with Tab and moved with the arrows, with a focus ring; and a
// page opened from a scrolled page starts at its top.

#include "../ViewKitQt/FocusRingPixels.h"
#include "QtPagesFixture.h"

#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <optional>

#include "Platform/Events/EventSystem.h"

using pagecontrolstest::QtPages;
using namespace shell;
using namespace seams;
namespace q = viewkit::q;

namespace {

// The main window's scroll view that holds the page (the outermost one).
QScrollArea* pageScroller(QWidget* window) {
    for (auto* area : window->findChildren<QScrollArea*>()) {
        bool inner = false;
        for (QWidget* p = area->parentWidget(); p && !inner; p = p->parentWidget())
            inner = qobject_cast<QScrollArea*>(p) != nullptr;
        if (!inner) return area;
    }
    return nullptr;
}

} // namespace

// ⌃⌘V typed on the person's keyboard into the main window takes the simulated Mac's event path,
// as the desk's keys do: the taps, then the hot keys, whose clipboard hot key opens the picker
// (the window's field never sees the V). A key that matches no hot key still reaches the
// focused field, through the same path.
TEST_F(QtPages, TheClipboardHotKeyTypedIntoTheMainWindowOpensThePickerAndOtherKeysStillType) {
    start();
    Shared::features().setEnabled(quendalkit::Feature::clipboard, true);
    ASSERT_TRUE(until([] { return Shared::clipboard().active(); }));
    show(AppPage::clipboard());
    auto picker = []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Clipboard") return w;
        return nullptr;
    };
    ASSERT_EQ(picker(), nullptr);
    QWidget* name = widget(q::textField("Name"));
    ASSERT_NE(name, nullptr);
    click(name);
    settle();
    auto* field = name->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->hasFocus());
    QWindow* main = mainHost()->container()->window()->windowHandle();
    auto events = std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
    ASSERT_NE(events, nullptr);
    using To = platform::events::SimulatedEventSystem::Destination;
    auto lastKeyDown = [&]() -> std::optional<platform::events::SimulatedEventSystem::Arrival> {
        const auto all = events->arrivals();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->event.type == platform::events::SystemEventType::keyDown) return *it;
        return std::nullopt;
    };

    for (char c : std::string("ab")) QTest::keyClick(main, c);
    settle();
    EXPECT_EQ(field->text(), "ab") << "keys no hot key takes reach the focused field";
    ASSERT_TRUE(lastKeyDown());
    EXPECT_EQ(lastKeyDown()->to, To::keyWindow) << "through the Mac's event path, into the window";

    // ⌃⌘V: Control is Qt's Meta, Command its Control.
    QTest::keyClick(main, Qt::Key_V, Qt::MetaModifier | Qt::ControlModifier);
    EXPECT_TRUE(until([&] { return picker() != nullptr; })) << "the hot key opened the picker";
    ASSERT_TRUE(lastKeyDown());
    EXPECT_EQ(lastKeyDown()->to, To::hotKey);
    EXPECT_EQ(lastKeyDown()->event.integerField(platform::events::EventField::keyboardKeycode), 9);
    EXPECT_EQ(field->text(), "ab") << "the window never got the V";

    // Again, into the picker in front: the hot key closes it.
    QTest::keyClick(picker()->windowHandle(), Qt::Key_V, Qt::MetaModifier | Qt::ControlModifier);
    EXPECT_TRUE(until([&] { return picker() == nullptr; })) << "pressed again, the hot key closes the picker";
}

// The External displays page by keyboard alone: Tab reaches its segmented tab picker, which
// shows a focus ring, and the right arrow moves it to the Match tab; the left arrow back.
TEST_F(QtPages, TheDisplayPagesTabsAreReachedWithTabAndMovedWithTheArrows) {
    start();
    show(AppPage::display());
    const viewkit::Query tabs("the tab picker", [](const viewkit::Node& n) {
        return n.kind == viewkit::Kind::picker && n.control() && n.control()->options.size() == 5 &&
               n.control()->options[1].title == "Match";
    });
    ASSERT_NE(node(tabs), nullptr);
    ASSERT_NE(node(q::button("Read from display")), nullptr) << "the Control tab first";
    QWindow* main = mainHost()->container()->window()->windowHandle();
    auto& host = mainHost()->host();
    for (int i = 0; i < 40 && host.focusedNode() != node(tabs)->id; ++i) {
        QTest::keyClick(main, Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(host.focusedNode(), node(tabs)->id) << "Tab reaches the tabs";
    QWidget* picker = widget(tabs);
    const viewkit::Rect c = mainHost()->contentRectFor(node(tabs)->id);
    QWidget* window = mainHost()->container()->window();
    const QRect drawn(picker->mapTo(window, QPoint(int(c.origin.x), int(c.origin.y))),
                      QSize(int(c.size.width), int(c.size.height)));
    EXPECT_GE(qttest::ringPixelsAround(window->grab().toImage(), drawn, 3), 12) << "the focused tabs show a ring";

    QTest::keyClick(main, Qt::Key_Right);
    settle();
    EXPECT_EQ(node(tabs)->selectedIndex, 1);
    EXPECT_EQ(node(q::button("Read from display")), nullptr) << "the Match tab in place of Control";
    QTest::keyClick(main, Qt::Key_Left);
    settle();
    EXPECT_EQ(node(tabs)->selectedIndex, 0);
    EXPECT_NE(node(q::button("Read from display")), nullptr);
}

// The External displays page scrolled down, then Microphone from the sidebar: the new page
// starts at its top, not where the old one was.
TEST_F(QtPages, APageOpenedFromAScrolledPageStartsAtItsTop) {
    start();
    show(AppPage::display());
    QWidget* window = mainHost()->container()->window();
    window->resize(820, 480); // shorter than the page
    settle();
    QScrollArea* area = pageScroller(window);
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_TRUE(until([&] { return bar->maximum() > 200; })) << "the page is taller than the window";
    bar->setValue(bar->maximum());
    settle();
    ASSERT_GT(bar->value(), 200);
    click(widget(q::label(AppPage::microphone().title())));
    settle();
    ASSERT_EQ(Shared::nav().page(), AppPage::microphone());
    EXPECT_EQ(pageScroller(window)->verticalScrollBar()->value(), 0) << "Microphone starts at its top";
    EXPECT_NE(node(q::text("Effects for every app")), nullptr);
}
