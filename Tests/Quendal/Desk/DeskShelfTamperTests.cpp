// The desk's "Sharing venue" section: the shelf serves a chosen item with a tampered document
// and then as it was stored, headless and with a real Qt click; "Fill the shelf" copies it.

#include "DeskWorld.h"
#include "QtDeskWindow.h"

#include <unistd.h>

#include <filesystem>

#include "Quendal/Desk/DeskView.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/JSONValue.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

using namespace desk;
using desktest::DeskWorld;
namespace q = viewkit::q;

namespace {

// Doubles as the stem of the copies' ids further down: the last of 120 copies is
// "vk-demo-voice-copy-120".
constexpr const char* deskVenueItem = "vk-demo-voice";

// A web with the venue on it, in a temp folder named after the process, so test processes running
// at once don't share one. Tests within one process do get the same path, so the folder is emptied
// both before and after use.
struct DeskVenueWeb {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quendal-desk-shelf-tamper-" + std::to_string(::getpid()));
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;

    DeskVenueWeb() {
        std::filesystem::remove_all(folder);
        web = std::make_unique<simweb::Web>(simweb::Web::Options{folder, {simweb::venue::kHost}, {}});
        std::string error;
        // A constructor can't use ASSERT_TRUE, which returns from the function it stands in, so a
        // failed open is reported here and construction carries on.
        EXPECT_TRUE(web->open(error)) << error;
        venue = std::make_unique<simweb::venue::VenueService>(*web);
    }
    ~DeskVenueWeb() {
        // The venue was built on *web, so it goes first, then the web, and the folder last, once
        // nothing uses it.
        venue.reset();
        web.reset();
        std::filesystem::remove_all(folder);
    }
    // False both for a document that doesn't parse and for one that parses but breaks the limits,
    // so a false result alone doesn't tell which it was.
    bool withinLimits(const std::string& id) {
        auto tree = support::parseJSON(venue->documentOf(id).value_or(""));
        return tree && quendalkit::SharedSetupLimits::check(*tree).ok();
    }
};

} // namespace

TEST(DeskShelfTamper, AShelfItemIsServedTamperedAndAsStoredFromTheDesk) {
    DeskWorld w;
    DeskVenueWeb v;
    const auto stored = v.venue->documentOf(deskVenueItem);
    ASSERT_TRUE(stored);
    // The stored document has to pass first, or the failed check after tampering would prove
    // nothing.
    ASSERT_TRUE(v.withinLimits(deskVenueItem));
    // A second item's document, kept to show that tampering touches the chosen item alone.
    const auto other = v.venue->documentOf("vk-demo-evening");

    auto services = w.services();
    // The desk asks for the venue through this call and gets a plain pointer; v is declared before
    // the model and so outlives it.
    services.venue = [&v] { return v.venue.get(); };
    auto model = DeskModel::make(services);
    viewkit::TestHost host(w.rt, viewkit::make<DeskView>(model), {DeskView::width, DeskView::height});
    // "Clear voice" is the title of vk-demo-voice; the controls below act on whichever item is
    // picked here.
    host.find(q::picker("Shelf item")).pick("Clear voice");
    host.settle();
    // Nothing has been tampered with yet, so there is nothing to put back.
    EXPECT_FALSE(host.find(q::button("Serve as stored")).isEnabled());
    host.press(q::label("Serve this item with a tampered document"));
    host.settle();
    EXPECT_NE(v.venue->documentOf(deskVenueItem), stored);
    EXPECT_FALSE(v.withinLimits(deskVenueItem));
    EXPECT_EQ(v.venue->documentOf("vk-demo-evening"), other);
    EXPECT_EQ(model->state().tamperedItems, (std::set<std::string>{deskVenueItem}));
    // An item already tampered with can't be tampered with again until it is served as stored.
    EXPECT_FALSE(host.find(q::label("Serve this item with a tampered document")).isEnabled());

    host.press(q::button("Serve as stored"));
    host.settle();
    EXPECT_EQ(v.venue->documentOf(deskVenueItem), stored);
    EXPECT_TRUE(model->state().tamperedItems.empty());

    // Any raw text, even one that is not JSON, is served as given and put back the same way.
    ASSERT_TRUE(model->serveShelfDocument(deskVenueItem, "{not json"));
    EXPECT_EQ(v.venue->documentOf(deskVenueItem), "{not json");
    ASSERT_TRUE(model->restoreShelfItem(deskVenueItem));
    EXPECT_EQ(v.venue->documentOf(deskVenueItem), stored);
    // An id the shelf doesn't hold is turned down with false.
    EXPECT_FALSE(model->serveShelfDocument("vk-no-such-item", "{}"));

    // Filling the shelf copies the chosen item until its lists run past one page.
    const auto before = v.venue->publicItems().size();
    host.press(q::label("Put 120 copies of this item on the shelf"));
    host.settle();
    EXPECT_EQ(v.venue->publicItems().size(), before + 120);
    // Copies are numbered up to the count, so finding number 120 public shows the run was
    // completed.
    EXPECT_EQ(v.venue->itemState(std::string(deskVenueItem) + "-copy-120"), "public");
    EXPECT_FALSE(model->fillShelf("vk-no-such-item"));

    // Without the venue the desk says so and changes nothing.
    viewkit::TestHost bare(w.rt, viewkit::make<DeskView>(w.desk), {DeskView::width, DeskView::height});
    EXPECT_TRUE(bare.exists("The sharing venue is not running."));
    // The world's own desk was given no venue, so the call returns false.
    EXPECT_FALSE(w.desk->tamperShelfItem(deskVenueItem));
}

TEST(QtDeskShelfTamper, ARealClickServesTheTamperedCopy) {
    qttest::app();
    DeskWorld w;
    DeskVenueWeb v;
    const auto stored = v.venue->documentOf(deskVenueItem);
    auto services = w.services();
    services.venue = [&v] { return v.venue.get(); };
    // The window helper takes the whole world, so the desk that knows the venue must be in place
    // before the window is shown.
    w.desk = DeskModel::make(services);
    // Tall enough that the picture shows the venue card at the foot of the first column.
    auto shown = desktest::showDeskWindow(w, viewkit::ColorScheme::dark, "desk-venue", {DeskView::width, 1500});
    auto& window = *shown;
    // No item is picked in this test, so the click acts on the first one on the shelf.
    const std::string first = w.desk->state().shelfItems->front().id;
    const viewkit::Node* tamper =
        qttest::findNode(*window.host().host().root(), q::label("Serve this item with a tampered document"));
    ASSERT_NE(tamper, nullptr);
    QWidget* button = window.host().widgetFor(tamper->id);
    ASSERT_NE(button, nullptr);
    const auto before = v.venue->documentOf(first);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Queued work runs first and the window settles after it, so the checks see the finished
    // click.
    w.rt.runUntilIdle();
    window.host().settle();
    EXPECT_NE(v.venue->documentOf(first), before);
    EXPECT_FALSE(v.withinLimits(first));
    EXPECT_EQ(w.desk->state().tamperedItems, (std::set<std::string>{first}));
    // The voice item isn't the first on the shelf, so it must come through the click unchanged.
    EXPECT_EQ(v.venue->documentOf(deskVenueItem), stored);
}
