// The running app and the simulated venue over TLS on loopback, as on the demo desk: the app
// takes a shelf setup through its own client and pass, the cook publishes an update, and the
// daily job brings the notice. With the venue unreachable nothing is lost and the next trigger
// (a wake after a night's sleep) gets it; after quit the app sends nothing more. Replies arrive on the URL session's thread:
// the test runtime's bounded wait runs them on the test thread, with no sleep.

#include "ShellFixture.h"

#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "ViewKit/Query.h"

#include <algorithm>

using namespace shell;
using shelltest::ShellFixture;

namespace {

constexpr const char* evening = "vk-demo-evening";

struct VennickWebWholeApp : ShellFixture {
    WebDesk web;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(web.start(dir, error)) << error;
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.runUntilIdle();
    }
    void TearDown() override { web.stop(); }

    // Runs an app task on the main queue until it ends, its replies coming over the network.
    template <class T>
    std::expected<T, std::exception_ptr> over(runtime::Task<T> task) {
        std::optional<std::expected<T, std::exception_ptr>> out;
        runtime::spawn(rt.main(), std::move(task), [&](std::expected<T, std::exception_ptr> r) { out = std::move(r); });
        EXPECT_TRUE(rt.waitUntil([&] { return out.has_value(); })) << "no reply in time";
        if (!out) return std::unexpected(std::make_exception_ptr(std::logic_error("no reply")));
        return std::move(*out);
    }
    std::size_t noticeRequests() {
        const auto log = web.web()->requestLog();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const simweb::LoggedRequest& r) {
            return r.path == "/api/shelf/notices";
        }));
    }

    // The app takes a shelf setup as a recipe, counted, and records the take with the settings
    // from before it (so that it can be put back).
    quendalkit::UUID takeFromShelf(const std::string& id) {
        auto& venue = Shared::vennick();
        auto item = over(venue.withPass<quendalkit::ShelfItem>(
            [id](quendalkit::ShelfClient c, std::string pass) { return c.item(std::move(pass), id); }));
        EXPECT_TRUE(item);
        auto receipt = over(venue.withPass<quendalkit::TakeReceipt>(
            [id](quendalkit::ShelfClient c, std::string pass) { return c.take(std::move(pass), id, true); }));
        EXPECT_TRUE(receipt);
        if (!item || !receipt) return {};
        auto setup = quendalkit::SharedSetup::fromJSON(item->document);
        EXPECT_TRUE(setup);
        if (!setup) return {};
        const auto env = venue.receiverEnvironment();
        auto fitted = quendalkit::SharedSetupFit::fit(*setup, quendalkit::SharedSetupFit::plan(*setup, env), env,
                                                      item->card.cook.handle, support::Date{});
        const auto before = Shared::recipes().snapshot(quendalkit::keysOf(fitted.recipe.sections), false);
        const auto stored = Shared::recipes().addTaken(fitted.recipe);
        quendalkit::TakeRecord record;
        record.vennickId = id;
        record.title = item->card.title;
        record.handle = item->card.cook.handle;
        record.version = 1;
        record.recipeID = stored.id;
        record.counted = receipt->counted;
        record.takeToken = receipt->takeToken;
        record.before = before;
        for (const auto& [part, data] : before) record.beforeParts.push_back(part);
        venue.record(record);
        rt.runUntilIdle();
        return stored.id;
    }
    quendalkit::UUID takeEvening() { return takeFromShelf(evening); }
};

}  // namespace

TEST_F(VennickWebWholeApp, AnUpdateOfATakenSetupReachesTheAppByTheDailyJobAndSurvivesTheVenueBeingAway) {
    auto& venue = Shared::vennick();
    const auto recipe = takeEvening();
    ASSERT_EQ(venue.state.get().takes.size(), 1u);
    ASSERT_TRUE(venue.state.get().takes[0].counted);
    EXPECT_TRUE(venue.notices.get().empty());

    // The cook ships version 2 while the venue cannot be reached from this Mac.
    ASSERT_TRUE(web.venue()->publishUpdate(evening, "Dimmer for night calls"));
    web.web()->injectFault(simweb::venue::kHost, "/api/shelf/notices", {simweb::WebFault::Kind::drop}, std::nullopt);
    const std::size_t before = noticeRequests();
    // The update check's hook runs the daily job; its notices call fails.
    ASSERT_TRUE(over(venue.runDailyIfDue(true)));
    EXPECT_EQ(noticeRequests(), before + 1);
    ASSERT_TRUE(venue.state.get().lastDaily.has_value());
    rt.runUntilIdle();
    EXPECT_TRUE(venue.notices.get().empty());
    ASSERT_EQ(venue.state.get().takes.size(), 1u);
    EXPECT_EQ(venue.state.get().takes[0].recipeID, recipe);
    EXPECT_TRUE(Shared::recipes().recipe(recipe));

    // Back online, and the Mac slept for 21 hours: waking runs the daily job, which brings the
    // notice, once.
    web.web()->clearFaults();
    rt.manualClock().setNow(rt.manualClock().now() + 21 * 3600);
    Shared::world().displays->systemDidWake();
    ASSERT_TRUE(rt.waitUntil([&] { return !venue.notices.get().empty(); }));
    ASSERT_EQ(venue.notices.get().size(), 1u);
    const auto notice = venue.notices.get()[0];
    EXPECT_EQ(notice.vennickId, evening);
    EXPECT_EQ(notice.kind, quendalkit::ShelfNoticeKind::update);
    EXPECT_EQ(notice.version, 2);
    EXPECT_EQ(notice.note, "Dimmer for night calls");
    EXPECT_EQ(notice.message, "mira shared version 2 of \u201c" + notice.title + "\u201d.");
    // Kept in vennick.json, as the next start reads it.
    const auto saved = venue.store().load(quendalkit::VennickState{});
    EXPECT_EQ(saved.notices.size(), 1u);
    EXPECT_EQ(saved.takes, venue.state.get().takes);

    // After quit the app sends nothing more, whatever its timers or a wake would have done.
    Shared::quit();
    rt.runUntilIdle();
    const std::size_t sent = web.web()->requestLog().size();
    rt.manualClock().setNow(rt.manualClock().now() + 3 * 24 * 3600);
    Shared::world().displays->systemDidWake();
    rt.advance(runtime::seconds(vennickapp::VennickController::dailyTimerEvery + 1));
    EXPECT_FALSE(rt.waitUntil([] { return false; }, std::chrono::milliseconds(50)));
    EXPECT_EQ(web.web()->requestLog().size(), sent);
}

// On the demo desk: the desk's "Simulated web" controls make the venue's cooks update one taken
// setup and take down another; at the next daily check both show as rows of the notices bar in
// the main window, whose "Skip" and "Put back" (asked on the window) settle them.
TEST_F(VennickWebWholeApp, TheDesksVenueControlsBringNoticesThatTheMainWindowsBarSettles) {
    auto& venue = Shared::vennick();
    takeEvening();
    const auto film = takeFromShelf("vk-demo-film");
    ASSERT_EQ(venue.state.get().takes.size(), 2u);

    Shared::showDesk();
    rt.runUntilIdle();
    auto* deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
    ASSERT_NE(deskWindow, nullptr);
    auto& desk = deskWindow->host();
    desk.settle();
    ASSERT_TRUE(desk.exists(viewkit::q::label("Send an update of Evening desk")));
    desk.press(viewkit::q::label("Send an update of Evening desk"));
    desk.press(viewkit::q::label("Take down Film night"));
    EXPECT_EQ(web.venue()->itemState("vk-demo-film"), "removed");
    EXPECT_TRUE(venue.notices.get().empty());  // the app has not asked yet

    // The next day's check (a wake after a night's sleep) brings both.
    rt.manualClock().setNow(rt.manualClock().now() + 21 * 3600);
    Shared::world().displays->systemDidWake();
    ASSERT_TRUE(rt.waitUntil([&] { return venue.notices.get().size() == 2; }));

    Shared::showWindow(std::nullopt, true);
    rt.runUntilIdle();
    auto& main = mainWindow().host();
    main.settle();
    EXPECT_TRUE(main.exists("mira shared version 2 of \u201cEvening desk\u201d."));
    EXPECT_TRUE(main.exists("\u201cFilm night\u201d was taken down by its cook."));
    ASSERT_TRUE(main.exists(viewkit::q::button("Put back")));

    main.press(viewkit::q::button("Skip"));
    rt.runUntilIdle();
    main.settle();
    ASSERT_EQ(venue.notices.get().size(), 1u);
    EXPECT_EQ(venue.store().load(quendalkit::VennickState{}).notices.size(), 1u);

    // "Put back" asks first; Cancel keeps everything, "Put back" removes the taken recipe.
    main.press(viewkit::q::button("Put back"));
    ASSERT_TRUE(main.hasAlert());
    EXPECT_EQ(main.alert().messageText, "Put back \u201cFilm night\u201d?");
    main.answerAlert("Cancel");
    rt.runUntilIdle();
    EXPECT_TRUE(Shared::recipes().recipe(film));
    EXPECT_EQ(venue.notices.get().size(), 1u);
    main.settle();
    main.press(viewkit::q::button("Put back"));
    main.answerAlert("Put back");
    rt.runUntilIdle();
    main.settle();
    EXPECT_FALSE(Shared::recipes().recipe(film));
    EXPECT_TRUE(venue.notices.get().empty());
    EXPECT_TRUE(venue.store().load(quendalkit::VennickState{}).notices.empty());
    EXPECT_FALSE(main.exists(viewkit::q::button("Put back")));
}
