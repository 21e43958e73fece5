// The desk in real Qt widgets: real clicks on a plug, a key and a copy button reach the
// simulated Mac. Drawn light and dark (to the folder named by QUENDAL_DESK_SNAPSHOTS when set,
// to look at).

#include "DeskWorld.h"
#include "QtDeskWindow.h"

#include <cstdlib>
#include <map>

#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Desk/DeskWindow.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

using namespace desk;
using desktest::DeskWorld;
namespace q = viewkit::q;

namespace {

QWidget* widgetFor(viewkitqt::QtHost& host, const viewkit::Query& query) {
    const viewkit::Node* n = host.host().root() ? qttest::findNode(*host.host().root(), query) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

void click(viewkitqt::QtWindow& window, DeskWorld& w, const viewkit::Query& query) {
    QWidget* target = widgetFor(window.host(), query);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    w.rt.runUntilIdle();
    window.host().settle();
}

} // namespace

TEST(QtDesk, RealClicksPlugTypeAndCopy) {
    qttest::app();
    DeskWorld w;
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        auto shown = desktest::showDeskWindow(w, scheme, "desk");
        auto& window = *shown;
        if (scheme == viewkit::ColorScheme::dark) break;

        click(window, w, q::label("Unplug Pell Buds"));
        EXPECT_EQ(w.audio->deviceID(platform::audio::demo::bluetoothHeadsetUID), platform::audio::kUnknownObject);
        EXPECT_NE(widgetFor(window.host(), q::label("Plug in Pell Buds")), nullptr);

        click(window, w, q::label("G"));
        ASSERT_EQ(w.events->delivered().size(), 2u);
        EXPECT_EQ(w.events->delivered()[0].integerField(platform::events::EventField::keyboardKeycode), 5);
        EXPECT_NE(widgetFor(window.host(), q::text("Key down  G · code 5")), nullptr);

        const auto count = w.pasteboard->changeCount();
        click(window, w, q::button("Copy Text"));
        EXPECT_EQ(w.pasteboard->changeCount(), count + 1);
        EXPECT_EQ(w.pasteboard->writerBundle(), std::string(platform::audio::demo::browserID));
        EXPECT_EQ(w.pasteboard->string(), "Copied on the simulated desk");
        // Put back as it was, so that both drawings show the same desk.
        w.desk->setConnected(Gear::bluetoothHeadset, true);
        w.desk->clearDelivered();
    }
}

TEST(QtDesk, RealClicksAnnounceAnUpdateNowOrOnQuit) {
    qttest::app();
    DeskWorld w;
    viewkitqt::QtWindow window(windowTitle(), {DeskView::width, DeskView::height});
    window.host().setRoot(viewkit::make<DeskView>(w.desk));
    window.show(true);
    window.host().settle();
    click(window, w, q::label("Announce an update that installs now"));
    EXPECT_EQ(*w.announced, std::vector<bool>{false});
    EXPECT_NE(widgetFor(window.host(), q::text("An update was announced and is installing now.")), nullptr);
    click(window, w, q::label("Announce an update that installs on quit"));
    EXPECT_EQ(*w.announced, (std::vector<bool>{false, true}));
    EXPECT_NE(widgetFor(window.host(), q::text("An update was announced; it installs when the app quits.")), nullptr);

    // Without an update framework to tell, the buttons are off.
    auto services = w.services();
    services.announceUpdate = nullptr;
    auto bare = DeskModel::make(services);
    EXPECT_FALSE(bare->announceUpdate(false));
    EXPECT_FALSE(bare->state().updatesOffered);
}

// The screens card and the buttons card in real Qt widgets: a click on a window half hidden
// behind another brings its app to the front with it drawn on top, and a click on the mouse's
// Back button sends mouse button 3 through the event system, as the mouse does when no app took
// the button over. Drawn light and dark.
TEST(QtDesk, RealClicksBringAWindowForwardAndPressTheMouseButtons) {
    namespace ax = platform::accessibility;
    qttest::app();
    DeskWorld w;
    auto server = ax::SimulatedWindowServer::make();
    server->setScreens(ax::demo::deskScreens());
    const int browser = w.pid(platform::audio::demo::browserID), music = w.pid(platform::audio::demo::musicID);
    server->addApplication(browser);
    server->addApplication(music);
    ax::WindowSpec back, front;
    back.title = "Start page";
    back.frame = {100, 100, 800, 500};
    front.title = "Library";
    front.frame = {500, 300, 800, 500};
    const auto backID = server->openWindow(browser, back);
    server->openWindow(music, front);
    w.workspace->activate(music);
    auto services = w.services();
    services.windows = server;
    w.desk = DeskModel::make(services);

    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        auto shown = desktest::showDeskWindow(w, scheme, "desk-screens");
        auto& window = *shown;
        if (scheme == viewkit::ColorScheme::dark) break;
        ASSERT_NE(widgetFor(window.host(), q::text("In front: Tunebox — Library")), nullptr)
            << "the front window is named under the drawing";

        // Where the two overlap the front one answers; a click on the part of the browser's window
        // left showing brings it forward.
        QWidget* hidden = widgetFor(window.host(), q::label("Wayfarer — Start page"));
        QWidget* covering = widgetFor(window.host(), q::label("Tunebox — Library"));
        ASSERT_TRUE(hidden && covering);
        QWidget* drawing = hidden->parentWidget();
        const QPoint overlap = covering->mapTo(drawing, QPoint(4, 4));
        EXPECT_TRUE(covering->isAncestorOf(drawing->childAt(overlap)) || drawing->childAt(overlap) == covering);
        QTest::mouseClick(hidden, Qt::LeftButton, {}, QPoint(6, 6));
        w.rt.runUntilIdle();
        window.host().settle();
        EXPECT_EQ(w.workspace->frontmostApplication()->pid, browser);
        EXPECT_EQ(server->windowList().front().number, backID);
        ASSERT_NE(widgetFor(window.host(), q::text("In front: Wayfarer — Start page")), nullptr);
        hidden = widgetFor(window.host(), q::label("Wayfarer — Start page"));
        QWidget* top = drawing->childAt(overlap);
        EXPECT_TRUE(top == hidden || hidden->isAncestorOf(top)) << "drawn on top now";

        QWidget* backButton = widgetFor(window.host(), q::label("Press Back on MX Master 3S"));
        ASSERT_NE(backButton, nullptr);
        w.desk->clearDelivered();
        QTest::mouseClick(backButton, Qt::LeftButton, {}, backButton->rect().center());
        w.rt.runUntilIdle();
        window.host().settle();
        EXPECT_EQ(w.desk->state().delivered, (std::vector<std::string>{"Button 3 down", "Button 3 up"}));
        EXPECT_NE(
            widgetFor(window.host(),
                      q::text("Back button on MX Master 3S: not diverted, so the mouse sent button 3 to the Mac.")),
            nullptr);
        w.desk->clearDelivered();
    }
}

// The Monitors card's buttons in real Qt widgets: − and + change the value on the monitor, as
// its own buttons do, and the card shows the new value; at the end of its range the button is off.
TEST(QtDesk, RealClicksStepAMonitorValue) {
    qttest::app();
    DeskWorld w;
    auto shown = desktest::showDeskWindow(w, viewkit::ColorScheme::light, "desk-monitors", {DeskView::width, 1900});
    auto& window = *shown;
    auto monitor = w.displays->monitor(platform::displays::demo::externalID);
    click(window, w, q::label("Step up Maker's code 0xE2 on Strandvik 27Q"));
    click(window, w, q::label("Step up Maker's code 0xE2 on Strandvik 27Q"));
    EXPECT_EQ(monitor->value(0xE2), std::optional<std::uint16_t>(12));
    EXPECT_NE(widgetFor(window.host(), q::text("12 of 20")), nullptr);
    click(window, w, q::label("Step down Brightness on Strandvik 27Q"));
    EXPECT_EQ(monitor->value(0x10), std::optional<std::uint16_t>(69));
    QWidget* atMaximum = widgetFor(window.host(), q::label("Step up Red gain on Strandvik 27Q"));
    ASSERT_NE(atMaximum, nullptr);
    EXPECT_FALSE(atMaximum->isEnabled());
    QTest::mouseClick(atMaximum, Qt::LeftButton, {}, atMaximum->rect().center());
    w.rt.runUntilIdle();
    EXPECT_EQ(monitor->value(0x16), std::optional<std::uint16_t>(100));
}

// The Monitors card in real Qt widgets: each value's − and + stand right after the value they
// step, nearer to it than to what follows them on the right (the next column's name, or the
// card's edge), so that no button reads as the next value's.
TEST(QtDesk, EachMonitorValuesButtonsStandBesideItsOwnValue) {
    qttest::app();
    DeskWorld w;
    auto shown = desktest::showDeskWindow(w, viewkit::ColorScheme::light, "desk-monitor-rows", {DeskView::width, 1900});
    auto& window = *shown;
    ASSERT_FALSE(w.desk->state().monitors.empty());
    const auto& monitor = w.desk->state().monitors.front();
    QWidget* top = window.widget();
    auto placeOf = [&](QWidget* widget) { return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()); };
    // A value's name and shown value are looked up by their text where it is the card's only one.
    std::map<std::string, int> seen;
    for (const auto& v : monitor.values) {
        ++seen[v.name];
        ++seen[v.shown];
    }
    const std::size_t half = (monitor.values.size() + 1) / 2;
    QWidget* chip = widgetFor(window.host(), q::text("Answers DDC/CI"));
    ASSERT_NE(chip, nullptr);
    const int cardEdge = placeOf(chip).right(); // the monitor's row ends with it
    int checked = 0;
    for (std::size_t i = 0; i < monitor.values.size(); ++i) {
        const auto& v = monitor.values[i];
        if (v.readOnly || seen[v.shown] != 1) continue;
        SCOPED_TRACE(v.name);
        QWidget* value = widgetFor(window.host(), q::text(v.shown));
        QWidget* down = widgetFor(window.host(), q::label("Step down " + v.name + " on " + monitor.name));
        QWidget* up = widgetFor(window.host(), q::label("Step up " + v.name + " on " + monitor.name));
        ASSERT_TRUE(value && down && up);
        const QRect valueAt = placeOf(value), downAt = placeOf(down), upAt = placeOf(up);
        EXPECT_GE(downAt.left(), valueAt.right()) << "after the value";
        EXPECT_LT(upAt.left(), downAt.right() + 8) << "the + beside the −";
        // What follows on the right: the name in the same row of the other column, else the card's edge.
        int next = cardEdge;
        if (i < half && i + half < monitor.values.size() && seen[monitor.values[i + half].name] == 1) {
            QWidget* nextName = widgetFor(window.host(), q::text(monitor.values[i + half].name));
            ASSERT_NE(nextName, nullptr);
            next = placeOf(nextName).left();
        }
        EXPECT_GT(next - upAt.right(), downAt.left() - valueAt.right())
            << "the buttons stand nearer their own value than what follows them";
        ++checked;
    }
    EXPECT_GE(checked, 6);
}
