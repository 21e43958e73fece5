// The desk's "Simulated web" section plays the venue's other people: a cook updates or takes down
// a setup a Mac took, the venue's people approve, hold or refuse a share, keep it and raise its
// cook's rank, close sharing, and expire or revoke the app's pass; the venue's replies can be
// made to fail. Each is checked by what the venue then answers a device, in process.

#include "../../Support/DrawnOrder.h"
#include "DeskWorld.h"
#include "QtDeskWindow.h"

#include <filesystem>
#include <fstream>

#include "Quendal/Desk/DeskView.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/DemoShelf.h"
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

constexpr const char* evening = "vk-demo-evening";

// A venue on an in-process web (not listening) on the virtual clock, a device of the app with
// its pass, and the desk over both.
struct VenueWorld {
    DeskWorld w;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quendal-desk-venue-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;
    std::string pass;
    bool keepFolder = false; // a later run of the same world finds the web's database and the desk's file

    // `choices`: where the desk keeps its choices (none: for this run only); `restart`: the web's
    // folder of an earlier run is opened again as it was left.
    explicit VenueWorld(std::filesystem::path choices = {}, bool restart = false) {
        if (!restart) std::filesystem::remove_all(folder);
        // On the test runtime's clock, so that a share's review time can pass.
        web = std::make_unique<simweb::Web>(
            simweb::Web::Options{folder, {simweb::venue::kHost}, [] { return runtime::clock().now(); }});
        std::string error;
        EXPECT_TRUE(web->open(error)) << error;
        venue = std::make_unique<simweb::venue::VenueService>(*web);
        pass = venue->issuePass();
        auto services = w.services();
        services.web = [this] { return web.get(); };
        services.venue = [this] { return venue.get(); };
        services.choicesFile = std::move(choices);
        w.desk = DeskModel::make(services);
    }
    ~VenueWorld() {
        w.desk.reset();
        venue.reset();
        web.reset();
        if (!keepFolder) std::filesystem::remove_all(folder);
    }

    // The app's device calls a route with its pass; the status and body, or 0 with no reply.
    std::pair<int, support::JSONValue> call(const std::string& path, support::JSONObject body = {}) {
        body.set("pass", support::JSONValue(pass));
        simweb::WebRequest r;
        r.method = "POST";
        r.host = simweb::venue::kHost;
        r.path = path;
        r.body = *support::writeJSON(support::JSONValue(std::move(body)), {});
        auto reply = web->handle(r);
        if (!reply) return {0, support::JSONValue(nullptr)};
        return {reply->status, support::parseJSON(reply->body).value_or(support::JSONValue(nullptr))};
    }
    std::vector<std::string> noticeKinds() {
        std::vector<std::string> kinds;
        auto [status, body] = call("/api/shelf/notices");
        EXPECT_EQ(status, 200);
        if (auto* list = body["notices"] ? body["notices"]->array() : nullptr)
            for (const auto& n : *list) kinds.push_back(*n["kind"]->string());
        return kinds;
    }
    std::string takeEvening() {
        support::JSONObject o;
        o.set("id", support::JSONValue(evening));
        o.set("counted", support::JSONValue(true));
        auto [status, body] = call("/api/shelf/take", std::move(o));
        EXPECT_EQ(status, 200);
        return evening;
    }
    // The app shares the demo shelf's second setup as its own, under the handle "noor" (and
    // the title given, else the setup's own).
    std::string share(std::optional<std::string> title = std::nullopt) {
        support::JSONObject o = *simweb::venue::demoShelf().items[1].share.object();
        o.set("handle", support::JSONValue("noor"));
        if (title) o.set("title", support::JSONValue(*title));
        auto [status, body] = call("/api/shelf/share", std::move(o));
        EXPECT_EQ(status, 200);
        return body["id"] && body["id"]->string() ? *body["id"]->string() : std::string();
    }
    std::string rank() {
        auto [status, body] = call("/api/shelf/mine");
        const auto* cook = body["cook"];
        return cook && cook->object() && (*cook)["rank"] ? *(*cook)["rank"]->string() : std::string();
    }
};

} // namespace

TEST(DeskVenue, ACookUpdatesAndTakesDownWhatTheAppTookAndTheAppHearsOfEach) {
    VenueWorld v;
    viewkit::TestHost host(v.w.rt, viewkit::make<DeskView>(v.w.desk), {DeskView::width, DeskView::height});
    EXPECT_TRUE(host.exists(
        "No Mac has taken a setup from the shelf yet. Once one has, its cook can update it or take it down here."));
    v.takeEvening();
    v.w.desk->refresh();
    host.settle();
    ASSERT_EQ(v.w.desk->state().venue->taken.size(), 1u);
    EXPECT_EQ(v.w.desk->state().venue->taken[0].takers, 1);

    host.press(q::label("Send an update of Evening desk"));
    EXPECT_EQ(v.noticeKinds(), std::vector<std::string>{"update"});
    EXPECT_TRUE(
        host.exists("mira sent version 2 of “Evening desk”; the Mac that took it hears of it at its next check."));
    host.press(q::label("Take down Evening desk"));
    EXPECT_EQ(v.noticeKinds(), (std::vector<std::string>{"update", "removed"}));
    EXPECT_EQ(v.venue->itemState(evening), "removed");
    // Down is down: neither control acts again.
    EXPECT_FALSE(v.w.desk->takeDown(evening));
    EXPECT_FALSE(v.w.desk->publishUpdate(evening));
    EXPECT_EQ(v.noticeKinds().size(), 2u);
}

TEST(DeskVenue, TheVenuesPeopleDecideOnAShareKeepItRankItsCookAndCloseSharing) {
    VenueWorld v;
    const std::string id = v.share();
    ASSERT_FALSE(id.empty());
    v.w.desk->refresh();
    viewkit::TestHost host(v.w.rt, viewkit::make<DeskView>(v.w.desk), {DeskView::width, DeskView::height});
    ASSERT_EQ(v.w.desk->state().venue->shared.size(), 1u);
    EXPECT_EQ(v.w.desk->state().venue->shared[0].state, "checking");

    const std::pair<const char*, const char*> decisions[] = {
        {"Hold Bright morning", "held"}, {"Refuse Bright morning", "refused"}, {"Approve Bright morning", "public"}};
    for (auto [label, state] : decisions) {
        host.press(q::label(label));
        EXPECT_EQ(v.venue->itemState(id), state) << label;
        EXPECT_EQ(v.w.desk->state().venue->shared[0].state, state);
    }
    EXPECT_FALSE(v.w.desk->decideShare(id, "public")); // already so

    EXPECT_EQ(v.rank(), "dishwasher");
    host.press(q::label("Keep Bright morning"));
    EXPECT_EQ(v.rank(), "prep cook");
    const char* ranks[] = {"line cook", "sous chef"};
    for (const char* expected : ranks) {
        host.press(q::label("Raise the rank of noor with Bright morning"));
        EXPECT_EQ(v.rank(), expected);
    }
    EXPECT_EQ(v.w.desk->state().venue->shared[0].keeps, 100);
    EXPECT_FALSE(v.w.desk->raiseRank(id)); // past sous chef the rank needs more kept setups

    host.press(q::label("Close sharing for noor"));
    {
        support::JSONObject again = *simweb::venue::demoShelf().items[2].share.object();
        EXPECT_EQ(v.call("/api/shelf/share", std::move(again)).first, 403);
    }
    host.press(q::label("Open sharing for noor"));
    EXPECT_EQ(v.call("/api/shelf/share", *simweb::venue::demoShelf().items[2].share.object()).first, 200);
}

TEST(DeskVenue, ThePassExpiresOrIsRevokedAndTheVenuesRepliesFailAsPicked) {
    VenueWorld v;
    viewkit::TestHost host(v.w.rt, viewkit::make<DeskView>(v.w.desk), {DeskView::width, DeskView::height});
    EXPECT_EQ(v.call("/api/shelf/notices").first, 200);

    host.find(q::picker("Venue replies")).pick("Offline");
    EXPECT_EQ(v.call("/api/shelf/notices").first, 0);
    EXPECT_TRUE(host.exists("Not answering"));
    host.find(q::picker("Venue replies")).pick("Server error (503)");
    EXPECT_EQ(v.call("/api/shelf/notices").first, 503);
    host.find(q::picker("Venue replies")).pick("As made");
    EXPECT_EQ(v.call("/api/shelf/notices").first, 200);

    host.press(q::label("Expire the app's pass"));
    EXPECT_EQ(v.call("/api/shelf/notices").first, 401);
    host.press(q::label("Revoke the app's pass"));
    EXPECT_EQ(v.call("/api/shelf/notices").first, 403);

    // Without the web the section says so and its controls do nothing.
    viewkit::TestHost bare(v.w.rt, viewkit::make<DeskView>(DeskModel::make(v.w.services())),
                           {DeskView::width, DeskView::height});
    EXPECT_TRUE(bare.exists("The simulated web is not running: the app has no venue to reach."));
    EXPECT_FALSE(DeskModel::make(v.w.services())->setVenueFault(VenueFault::offline));
}

// A share's title is someone else's words beside the desk's own: one whose direction characters
// would reverse what follows draws every row, and names every button, in order.
TEST(DeskVenue, TheRowsDrawTheirWordsInOrderWhateverAShareIsTitled) {
    VenueWorld v;
    v.takeEvening();
    const std::string id = v.share("echo safe \u202Ehs|x/tset.live");
    ASSERT_FALSE(id.empty());
    v.w.rt.advance(runtime::seconds(21));
    EXPECT_EQ(v.call("/api/shelf/notices").first, 200); // the venue reviews what is due
    v.w.desk->refresh();
    viewkit::TestHost host(v.w.rt, viewkit::make<DeskView>(v.w.desk), {DeskView::width, DeskView::height});
    EXPECT_TRUE(host.exists(q::label("Approve echo safe hs|x/tset.live")));
    EXPECT_TRUE(host.exists(q::label("Raise the rank of noor with echo safe hs|x/tset.live")));
    EXPECT_TRUE(host.exists("echo safe hs|x/tset.live"));
    const std::string page = host.text();
    EXPECT_EQ(drawn::lines(page), page) << page;
}

// Titles within the shelf's limits may still be wide: sixty wide characters in each of four
// public items leave the desk's left column where it stands, the "Shelf item" picker within it,
// eliding its title, and every row of the column in reach. Real Qt widgets measure the text.
TEST(QtDeskVenue, WideShelfTitlesStayWithinTheLeftColumn) {
    qttest::app();
    VenueWorld v;
    const char* wide[] = {"語", "Ｗ", "한", "漢"};
    for (const char* c : wide) {
        std::string title;
        for (int i = 0; i < 60; ++i) title += c;
        ASSERT_FALSE(v.share(title).empty()) << c;
    }
    v.w.rt.advance(runtime::seconds(21));
    EXPECT_EQ(v.call("/api/shelf/notices").first, 200);
    v.w.desk->refresh();
    auto window =
        desktest::showDeskWindow(v.w, viewkit::ColorScheme::light, "desk-wide-titles", {DeskView::width, 1900});
    auto widget = [&](const viewkit::Query& query) -> QWidget* {
        const viewkit::Node* node = qttest::findNode(*window->host().host().root(), query);
        return node ? window->host().widgetFor(node->id) : nullptr;
    };
    // Where a widget stands in the window, left and right edges.
    auto span = [&](QWidget* w) {
        const QPoint left = w->mapTo(w->window(), QPoint(0, 0));
        return std::pair<int, int>(left.x(), left.x() + w->width());
    };
    constexpr int padding = 18, column = static_cast<int>(DeskView::leftColumnWidth);
    QWidget* picker = widget(q::picker("Shelf item"));
    ASSERT_NE(picker, nullptr);
    EXPECT_GE(span(picker).first, padding);
    EXPECT_LE(span(picker).second, padding + column);
    for (QWidget* child : picker->findChildren<QWidget*>()) {
        if (child->isVisible() && child->window() == picker->window()) {
            EXPECT_LE(span(child).second, padding + column);
        }
    }
    for (const char* label : {"Unplug Pell Buds", "Serve this item with a tampered document"}) {
        QWidget* row = widget(q::label(label));
        ASSERT_NE(row, nullptr) << label;
        EXPECT_GE(span(row).first, padding) << label;
        EXPECT_LE(span(row).second, padding + column) << label;
    }
}

// Real clicks on the section's buttons reach the venue; drawn light and dark.
TEST(QtDeskVenue, RealClicksSendAnUpdateAndApproveAShare) {
    qttest::app();
    VenueWorld v;
    v.takeEvening();
    const std::string id = v.share();
    v.w.desk->refresh();
    for (auto scheme : {viewkit::ColorScheme::dark, viewkit::ColorScheme::light}) {
        // Tall enough to show the section below the TV without scrolling.
        auto shown = desktest::showDeskWindow(v.w, scheme, "desk-web", {DeskView::width, 1900});
        if (scheme == viewkit::ColorScheme::dark) continue;
        auto& window = *shown;
        for (const char* label : {"Send an update of Evening desk", "Approve Bright morning"}) {
            const viewkit::Node* node = qttest::findNode(*window.host().host().root(), q::label(label));
            ASSERT_NE(node, nullptr) << label;
            QWidget* button = window.host().widgetFor(node->id);
            ASSERT_NE(button, nullptr) << label;
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            v.w.rt.runUntilIdle();
            window.host().settle();
        }
        EXPECT_EQ(v.noticeKinds(), std::vector<std::string>{"update"});
        EXPECT_EQ(v.venue->itemState(id), "public");
    }
}

// By default the venue approves a share by itself 20 s after it came; "Decided by hand" under
// "Shares" keeps the next one "checking" past that until "Approve" decides it. Real clicks.
TEST(QtDeskVenue, SharesDecidedByHandWaitPastTwentySecondsForTheDesk) {
    qttest::app();
    VenueWorld v;
    auto window = desktest::showDeskWindow(v.w, viewkit::ColorScheme::light, "desk-review", {DeskView::width, 1900});
    auto widget = [&](const viewkit::Query& query) -> QWidget* {
        const viewkit::Node* node = qttest::findNode(*window->host().host().root(), query);
        return node ? window->host().widgetFor(node->id) : nullptr;
    };
    auto later = [&](double seconds) {
        v.w.rt.advance(runtime::seconds(seconds));
        EXPECT_EQ(v.call("/api/shelf/notices").first, 200); // a request lets the venue review what is due
        v.w.desk->refresh();
        window->host().settle();
    };
    EXPECT_FALSE(v.venue->reviewsByHand());
    const std::string first = v.share();
    later(21);
    EXPECT_EQ(v.venue->itemState(first), "public") << "approved after 20 s by default";

    QWidget* shares = widget(q::picker("Shares"));
    ASSERT_NE(shares, nullptr);
    QTest::mouseClick(shares, Qt::LeftButton, {}, QPoint(shares->width() * 3 / 4, shares->height() / 2));
    v.w.rt.runUntilIdle();
    window->host().settle();
    ASSERT_TRUE(v.venue->reviewsByHand());
    EXPECT_TRUE(v.w.desk->state().venue->reviewByHand);

    support::JSONObject o = *simweb::venue::demoShelf().items[2].share.object();
    auto [status, body] = v.call("/api/shelf/share", std::move(o));
    ASSERT_EQ(status, 200);
    const std::string second = *body["id"]->string();
    later(60);
    EXPECT_EQ(v.venue->itemState(second), "checking") << "waits for the desk";
    std::string title;
    for (const auto& item : v.w.desk->state().venue->shared)
        if (item.id == second) title = item.title;
    QWidget* approve = widget(q::label("Approve " + title));
    ASSERT_NE(approve, nullptr) << title;
    QTest::mouseClick(approve, Qt::LeftButton, {}, approve->rect().center());
    v.w.rt.runUntilIdle();
    EXPECT_EQ(v.venue->itemState(second), "public");
}

// The desk's choices outlast the app: gear left unplugged is still out at the next start, and
// shares decided by hand stay "checking" however long the app was away, until the desk decides
// them. Real clicks on the desk's buttons; each run a fresh demo desk over the web's folder and
// the desk's file as the run before left them.
TEST(QtDeskVenue, GearLeftUnpluggedAndSharesDecidedByHandStandAfterARestart) {
    qttest::app();
    std::string id, pass;
    const auto choices = std::filesystem::temp_directory_path() /
                         ("quendal-desk-choices-" + std::to_string(::getpid())) / "Simulated Mac" / "desk.json";
    std::filesystem::remove_all(choices.parent_path().parent_path());
    {
        VenueWorld v(choices);
        v.keepFolder = true;
        auto window =
            desktest::showDeskWindow(v.w, viewkit::ColorScheme::light, "desk-choices", {DeskView::width, 1900});
        auto click = [&](const viewkit::Query& query, bool trailing) {
            const viewkit::Node* node = qttest::findNode(*window->host().host().root(), query);
            ASSERT_NE(node, nullptr);
            QWidget* widget = window->host().widgetFor(node->id);
            ASSERT_NE(widget, nullptr);
            QTest::mouseClick(widget, Qt::LeftButton, {},
                              trailing ? QPoint(widget->width() * 3 / 4, widget->height() / 2)
                                       : widget->rect().center());
            v.w.rt.runUntilIdle();
            window->host().settle();
        };
        click(q::label("Unplug Corvel HS-40 USB Headset"), false);
        click(q::label("Unplug Strandvik 27Q"), false);
        click(q::picker("Shares"), true);
        ASSERT_TRUE(v.venue->reviewsByHand());
        id = v.share();
        pass = v.pass;
        ASSERT_EQ(v.venue->itemState(id), "checking");
    }
    {
        VenueWorld v(choices, true);
        v.keepFolder = true;
        v.pass = pass;
        const auto& gear = v.w.desk->state().gear;
        EXPECT_FALSE(gear[0].connected) << "the headset stays out";
        EXPECT_EQ(v.w.audio->deviceID(platform::audio::demo::usbHeadsetUID), platform::audio::kUnknownObject);
        EXPECT_EQ(v.w.displays->monitor(platform::displays::demo::externalID), nullptr) << "the monitor stays out";
        EXPECT_TRUE(gear[1].connected) << "the rest is plugged in";
        EXPECT_TRUE(v.venue->reviewsByHand());
        EXPECT_TRUE(v.w.desk->state().venue->reviewByHand);
        v.w.rt.advance(runtime::seconds(60));
        EXPECT_EQ(v.call("/api/shelf/notices").first, 200); // a request lets the venue review what is due
        EXPECT_EQ(v.venue->itemState(id), "checking") << "not approved by itself after the restart";
        // Plugged in again and back to "Approved after 20 s": the next run starts so.
        EXPECT_TRUE(v.w.desk->setConnected(Gear::usbHeadset, true));
        EXPECT_TRUE(v.w.desk->setReviewByHand(false));
    }
    VenueWorld v(choices, true);
    EXPECT_TRUE(v.w.desk->state().gear[0].connected);
    EXPECT_FALSE(v.w.desk->state().gear[3].connected) << "the monitor still out";
    EXPECT_FALSE(v.venue->reviewsByHand());
    std::filesystem::remove_all(choices.parent_path().parent_path());
}

// A desk file that cannot be read is set aside and the desk starts as the demo desk.
TEST(DeskChoicesFile, AnUnreadableFileIsSetAsideAndTheDeskStartsPlugged) {
    const auto folder = std::filesystem::temp_directory_path() / ("quendal-desk-choices-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "desk.json";
    { std::ofstream(file) << R"({"unplugged": ["usbHeadset", "aToaster"]})"; }
    DeskWorld w;
    auto services = w.services();
    services.choicesFile = file;
    auto d = DeskModel::make(services);
    for (const auto& row : d->state().gear) EXPECT_TRUE(row.connected) << row.name;
    EXPECT_TRUE(std::filesystem::exists(folder / "desk.json.bad"));
    EXPECT_TRUE(d->setConnected(Gear::hdmiAudio, false));
    EXPECT_EQ(DeskChoicesStore(file).load({}), (DeskChoices{{Gear::hdmiAudio}, false}));
    std::filesystem::remove_all(folder);
}
