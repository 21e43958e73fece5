// The desk in real Qt widgets: real clicks on a plug, a key and a copy button reach the
// simulated Mac. Drawn light and dark (to the folder named by QUENDAL_DESK_SNAPSHOTS when set,
// to look at).

#include "DeskWorld.h"
#include "QtDeskWindow.h"

#include <cstdlib>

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
