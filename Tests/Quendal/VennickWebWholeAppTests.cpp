// The running app and the simulated venue over TLS on loopback, as on the demo desk: the app
// takes a shelf setup through its own client and pass, the cook publishes an update, and the
// daily job brings the notice. With the venue unreachable nothing is lost and the next trigger
// (a wake after a night's sleep) gets it; after quit the app sends nothing more. Replies arrive on the URL session's
// thread: the test runtime's bounded wait runs them on the test thread, with no sleep.

#include "../QuendalKit/RecipeStoreHarness.h"
#include "DeskWebFixture.h"
#include "ShellFixture.h"

#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/Coding.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"

#include <algorithm>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;

namespace {

constexpr const char* evening = "vk-demo-evening";
constexpr const char* headsetDesk = "vk-demo-headset";
constexpr const char* clearVoice = "vk-demo-voice";
using TakeStage = vennickapp::TakeSession::Stage;

struct VennickWebWholeApp : shelltest::DeskWebFixture {

    // Runs an app task on the main queue until it ends, its replies coming over the network.
    template <class T> std::expected<T, std::exception_ptr> over(runtime::Task<T> task) {
        std::optional<std::expected<T, std::exception_ptr>> out;
        runtime::spawn(rt.main(), std::move(task), [&](std::expected<T, std::exception_ptr> r) { out = std::move(r); });
        EXPECT_TRUE(rt.waitUntil([&] { return out.has_value(); })) << "no reply in time";
        if (!out) return std::unexpected(std::make_exception_ptr(std::logic_error("no reply")));
        return std::move(*out);
    }
    std::size_t noticeRequests() {
        const auto log = web.web()->requestLog();
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [](const simweb::LoggedRequest& r) { return r.path == "/api/shelf/notices"; }));
    }

    // The shelf's card of that item, as the app's own shelf list shows it.
    std::optional<quendalkit::ShelfCard> shelfCard(const std::string& id) {
        auto& venue = Shared::vennick();
        venue.tab.set(vennickapp::VennickController::BrowseTab::new_);
        EXPECT_TRUE(over(venue.loadShelf()));
        for (const auto& c : venue.cards.get())
            if (c.id == id) return c;
        return std::nullopt;
    }
    // Runs a started commit to its end: the take call over the network, then the cook-in's
    // beats in virtual time.
    void finishCommit(vennickapp::TakeSession& session) {
        ASSERT_TRUE(rt.waitUntil([&] {
            return session.stage.get() == TakeStage::cookin() || session.stage.get() == TakeStage::done() ||
                   session.message.get();
        }));
        rt.advance(runtime::seconds(2));
        ASSERT_TRUE(rt.waitUntil([&] { return !session.busy.get(); }));
        rt.advance(runtime::seconds(5)); // the display's DDC writes
    }
    std::optional<std::string> fileText(const std::string& name) {
        auto text = support::files::read(dir / name);
        if (!text) return std::nullopt;
        return *text;
    }
    std::optional<std::uint16_t> monitorBrightness() {
        auto& displays = *Shared::demoMac().displays;
        for (auto id : displays.onlineIDs())
            if (auto m = displays.monitor(id)) return m->value(0x10);
        return std::nullopt;
    }
    std::optional<quendalkit::RecipeFile> recipesOnDisk() {
        auto text = fileText("recipes.json");
        if (!text) return std::nullopt;
        auto file = support::decodeJSON<quendalkit::RecipeFile>(*text);
        EXPECT_TRUE(file) << (file ? std::string() : file.error().describe());
        if (!file) return std::nullopt;
        return *file;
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
        const auto stored = Shared::recipes().addTaken(fitted.recipe).value();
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

} // namespace

TEST_F(VennickWebWholeApp, AnUpdateOfATakenSetupReachesTheAppByTheDailyJobAndSurvivesTheVenueBeingAway) {
    auto& venue = Shared::vennick();
    const auto recipe = takeEvening();
    ASSERT_EQ(venue.state.get().takes.size(), 1u);
    ASSERT_TRUE(venue.state.get().takes[0].counted);
    EXPECT_TRUE(venue.notices.get().empty());

    // The cook ships version 2 while the venue cannot be reached from this Mac.
    ASSERT_TRUE(web.venue()->publishUpdate(evening, "Dimmer for night calls"));
    simweb::WebFault drop;
    drop.kind = simweb::WebFault::Kind::drop;
    web.web()->injectFault(simweb::venue::kHost, "/api/shelf/notices", drop, std::nullopt);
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
    Shared::demoMac().displays->systemDidWake();
    ASSERT_TRUE(rt.waitUntil([&] { return !venue.notices.get().empty(); }));
    ASSERT_EQ(venue.notices.get().size(), 1u);
    const auto notice = venue.notices.get()[0];
    EXPECT_EQ(notice.vennickId, evening);
    EXPECT_EQ(notice.kind, quendalkit::ShelfNoticeKind::update);
    EXPECT_EQ(notice.version, 2);
    EXPECT_EQ(notice.note, "Dimmer for night calls");
    EXPECT_EQ(notice.message, "mira shared version 2 of “" + notice.title + "”.");
    // Kept in vennick.json, as the next start reads it.
    const auto saved = venue.store().load(quendalkit::VennickState{});
    EXPECT_EQ(saved.notices.size(), 1u);
    EXPECT_EQ(saved.takes, venue.state.get().takes);

    // After quit the app sends nothing more, whatever its timers or a wake of the same Mac
    // would have done.
    const auto displays = Shared::demoMac().displays;
    Shared::quit();
    rt.runUntilIdle();
    const std::size_t sent = web.web()->requestLog().size();
    rt.manualClock().setNow(rt.manualClock().now() + 3 * 24 * 3600);
    displays->systemDidWake();
    rt.advance(runtime::seconds(vennickapp::VennickController::dailyTimerEvery + 1));
    EXPECT_FALSE(rt.waitUntil([] { return false; }, std::chrono::milliseconds(50)));
    EXPECT_EQ(web.web()->requestLog().size(), sent);
}

// Quit while a venue request is on the wire: the daily job a wake started is cancelled with its
// transfer, lets the controller go, and nothing of it happens after quit, even once the venue
// answers at last.
TEST_F(VennickWebWholeApp, AVenueRequestInFlightAtQuitIsCancelledAndNothingFollows) {
    takeEvening();
    simweb::WebFault silent;
    silent.kind = simweb::WebFault::Kind::silent;
    web.web()->injectFault(simweb::venue::kHost, "/api/shelf/notices", silent, std::nullopt);
    rt.manualClock().setNow(rt.manualClock().now() + 21 * 3600);
    Shared::demoMac().displays->systemDidWake();
    rt.runUntilIdle();
    ASSERT_TRUE(web.web()->awaitHeldReplies(1, 20)) << "the daily job's notices call is on its way";
    const std::weak_ptr<vennickapp::VennickController> venue = Shared::vennickIfMade();
    ASSERT_FALSE(venue.expired());
    const auto stateFile = fileText("vennick.json");
    ASSERT_TRUE(stateFile);
    const std::size_t sent = web.web()->requestLog().size();
    const auto displays = Shared::demoMac().displays;

    Shared::quit();
    EXPECT_TRUE(rt.waitUntil([&] { return venue.expired(); }, std::chrono::seconds(10)))
        << "the job still holds the controller: its request was not cancelled";
    // The venue answers the held request now; the app hears nothing of it and sends nothing more.
    web.web()->clearFaults();
    rt.manualClock().setNow(rt.manualClock().now() + 3 * 24 * 3600);
    displays->systemDidWake();
    rt.advance(runtime::seconds(vennickapp::VennickController::dailyTimerEvery + 1));
    EXPECT_FALSE(rt.waitUntil([] { return false; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(fileText("vennick.json"), stateFile);
    const auto log = web.web()->requestLog();
    EXPECT_LE(log.size(), sent + 1); // at most the held request, logged as it ends unanswered
    for (std::size_t i = sent; i < log.size(); ++i) {
        EXPECT_EQ(log[i].path, "/api/shelf/notices");
        EXPECT_EQ(log[i].status, 0);
    }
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
    EXPECT_TRUE(venue.notices.get().empty()); // the app has not asked yet

    // The next day's check (a wake after a night's sleep) brings both.
    rt.manualClock().setNow(rt.manualClock().now() + 21 * 3600);
    Shared::demoMac().displays->systemDidWake();
    ASSERT_TRUE(rt.waitUntil([&] { return venue.notices.get().size() == 2; }));

    Shared::showWindow(std::nullopt, true);
    rt.runUntilIdle();
    auto& main = mainWindow().host();
    main.settle();
    EXPECT_TRUE(main.exists("mira shared version 2 of “Evening desk”."));
    EXPECT_TRUE(main.exists("“Film night” was taken down by its cook."));
    ASSERT_TRUE(main.exists(viewkit::q::button("Put back")));

    main.press(viewkit::q::button("Skip"));
    rt.runUntilIdle();
    main.settle();
    ASSERT_EQ(venue.notices.get().size(), 1u);
    EXPECT_EQ(venue.store().load(quendalkit::VennickState{}).notices.size(), 1u);

    // "Put back" asks first; Cancel keeps everything, "Put back" removes the taken recipe.
    main.press(viewkit::q::button("Put back"));
    ASSERT_TRUE(main.hasAlert());
    EXPECT_EQ(main.alert().messageText, "Put back “Film night”?");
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

TEST_F(VennickWebWholeApp, TheSeededHeadsetDeskIsTakenWholeOverTLSAndItsUpdateKeepsWhatItReplaced) {
    auto& venue = Shared::vennick();
    const auto brightnessBefore = monitorBrightness();
    ASSERT_TRUE(brightnessBefore);
    ASSERT_NE(*brightnessBefore, 42);

    // Load and plan: the shelf's card, the item fetched over TLS, checked and planned.
    const auto card = shelfCard(headsetDesk);
    ASSERT_TRUE(card);
    auto session = std::make_shared<vennickapp::TakeSession>(venue.weak_from_this(), *card);
    venue.take.set(session);
    ASSERT_TRUE(over(session->load()));
    ASSERT_EQ(session->stage.get(), TakeStage::detail());
    ASSERT_TRUE(session->plan.get());
    const auto& lines = session->plan.get()->lines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const quendalkit::SetupLine& l) { return l.part == "display" && !l.state.isOff(); }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const quendalkit::SetupLine& l) { return l.part == "microphone" && !l.state.isOff(); }));

    // The keep-count question comes first and nothing is sent until it is answered.
    ASSERT_EQ(venue.state.get().count, quendalkit::CountChoice::unasked);
    session->requestApply();
    rt.runUntilIdle();
    EXPECT_TRUE(session->askCount.get());
    EXPECT_TRUE(web.venue()->takesOf(headsetDesk).empty());
    session->answerCount(quendalkit::CountChoice::yes);
    finishCommit(*session);
    ASSERT_EQ(session->stage.get(), TakeStage::done()) << session->message.get().value_or("");
    ASSERT_TRUE(session->applied.get());
    const auto applied = *session->applied.get();
    ASSERT_TRUE(applied.recipeID);
    EXPECT_EQ(applied.name, "Headset desk");
    EXPECT_EQ(applied.parts, (std::vector<std::string>{"audio", "microphone", "display"}));
    EXPECT_EQ(applied.notes, std::vector<std::string>{});

    // The venue logged one whole take, counted.
    const auto log = web.venue()->takesOf(headsetDesk);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].counted);
    EXPECT_EQ(log[0].part, "");

    // recipes.json holds the recipe, active and not switching automatically.
    const auto file = recipesOnDisk();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->activeID, applied.recipeID);
    const auto stored = std::find_if(file->recipes.begin(), file->recipes.end(),
                                     [&](const quendalkit::Recipe& r) { return r.id == *applied.recipeID; });
    ASSERT_NE(stored, file->recipes.end());
    EXPECT_EQ(stored->name, "Headset desk");
    EXPECT_FALSE(stored->autoApply);
    ASSERT_TRUE(stored->sections.contains("display"));

    // The monitor took the preset's brightness, as it reads back over DDC.
    EXPECT_EQ(monitorBrightness(), std::optional<std::uint16_t>(42));

    // vennick.json: the take record points at the recipe and keeps what it replaced.
    const auto saved = venue.store().load(quendalkit::VennickState{});
    ASSERT_EQ(saved.takes.size(), 1u);
    const auto& record = saved.takes[0];
    EXPECT_EQ(record.vennickId, headsetDesk);
    EXPECT_EQ(record.recipeID, applied.recipeID);
    EXPECT_TRUE(record.counted);
    EXPECT_TRUE(record.takeToken);
    EXPECT_FALSE(record.before.empty());
    EXPECT_EQ(record.before, applied.before);
    EXPECT_FALSE(record.beforeParts.empty());
    EXPECT_TRUE(std::is_sorted(record.beforeParts.begin(), record.beforeParts.end()));

    // The cook publishes version 2; the app hears of it and takes it into the same recipe.
    venue.take.set(nullptr);
    ASSERT_TRUE(web.venue()->publishUpdate(headsetDesk, "Softer mids"));
    ASSERT_TRUE(over(venue.refreshNotices()));
    rt.runUntilIdle();
    ASSERT_EQ(venue.notices.get().size(), 1u);
    const auto oldSections = stored->sections;
    const std::size_t pointsBefore =
        Shared::backups().points().list().value_or(std::vector<quendalkit::RestorePointStore::Point>{}).size();
    ASSERT_TRUE(over(venue.seeUpdate(venue.notices.get()[0])));
    auto update = venue.take.get();
    ASSERT_TRUE(update);
    ASSERT_EQ(update->stage.get(), TakeStage::review());
    update->requestApply(); // the count was answered: straight to the commit
    EXPECT_FALSE(update->askCount.get());
    finishCommit(*update);
    ASSERT_EQ(update->stage.get(), TakeStage::done()) << update->message.get().value_or("");
    ASSERT_TRUE(update->applied.get());
    EXPECT_TRUE(update->applied.get()->updated);
    EXPECT_EQ(update->applied.get()->recipeID, applied.recipeID);
    ASSERT_EQ(web.venue()->takesOf(headsetDesk).size(), 2u);

    rt.runUntilIdle();
    const auto points = Shared::backups().points().list();
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), pointsBefore + 1);
    EXPECT_TRUE(std::any_of(points->begin(), points->end(), [](const quendalkit::RestorePointStore::Point& p) {
        return p.reason == "Before taking a Vennick update";
    }));
    const auto after = recipesOnDisk();
    ASSERT_TRUE(after);
    const auto updated = std::find_if(after->recipes.begin(), after->recipes.end(),
                                      [&](const quendalkit::Recipe& r) { return r.id == *applied.recipeID; });
    ASSERT_NE(updated, after->recipes.end());
    ASSERT_TRUE(updated->previous);
    EXPECT_EQ(updated->previous->sections, oldSections);
    EXPECT_EQ(after->recipes.size(), file->recipes.size());
    const auto savedAfter = venue.store().load(quendalkit::VennickState{});
    ASSERT_EQ(savedAfter.takes.size(), 1u);
    EXPECT_EQ(savedAfter.takes[0].version, 2);
    EXPECT_TRUE(savedAfter.notices.empty());
}

TEST_F(VennickWebWholeApp, ATamperedShelfItemIsRefusedAndChangesNothing) {
    auto& venue = Shared::vennick();
    const auto card = shelfCard(clearVoice);
    ASSERT_TRUE(card);
    // The shelf's stored copy changed behind its back: a boost no shared setup may carry.
    auto original = web.venue()->documentOf(clearVoice);
    ASSERT_TRUE(original);
    std::string tampered = *original;
    const std::string gain = "\"gainDb\":3";
    const auto at = tampered.find(gain);
    ASSERT_NE(at, std::string::npos);
    tampered.replace(at, gain.size(), "\"gainDb\":30");
    web.venue()->serveDocument(clearVoice, tampered);
    ASSERT_EQ(web.venue()->documentOf(clearVoice), tampered);

    const auto recipesBefore = fileText("recipes.json");
    const auto venueBefore = fileText("vennick.json");
    auto session = std::make_shared<vennickapp::TakeSession>(venue.weak_from_this(), *card);
    venue.take.set(session);
    ASSERT_TRUE(over(session->load()));
    EXPECT_EQ(session->stage.get(), TakeStage::failed(std::string(vennickapp::TakeSession::breaksLimits)));
    EXPECT_FALSE(session->item.get());
    EXPECT_FALSE(session->setup.get());
    session->requestApply();
    rt.runUntilIdle();
    EXPECT_TRUE(web.venue()->takesOf(clearVoice).empty());
    EXPECT_EQ(fileText("recipes.json"), recipesBefore);
    EXPECT_EQ(fileText("vennick.json"), venueBefore);

    // Served as stored again, it opens.
    web.venue()->serveDocument(clearVoice, *original);
    ASSERT_TRUE(over(session->load()));
    EXPECT_EQ(session->stage.get(), TakeStage::detail());
}

// "Keep mine" for an update that cannot be written: the review says so and stays open, the
// update's notice stays (in vennick.json too, so the next launch offers it again), and the
// same press with room closes the take and lets the notice go for good.
TEST_F(VennickWebWholeApp, KeepMineThatCannotBeWrittenSaysSoOnTheReviewAndTheUpdateIsStillOffered) {
    takeEvening();
    Shared::showDesk();
    rt.runUntilIdle();
    auto* deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
    ASSERT_NE(deskWindow, nullptr);
    deskWindow->host().settle();
    deskWindow->host().press(viewkit::q::label("Send an update of Evening desk"));
    rt.manualClock().setNow(rt.manualClock().now() + 21 * 3600);
    Shared::demoMac().displays->systemDidWake();
    ASSERT_TRUE(rt.waitUntil([] { return Shared::vennick().notices.get().size() == 1; }));

    // Opens the update from the main window's notices bar, as the person does.
    auto openUpdate = [this]() -> viewkit::TestHost& {
        Shared::showWindow(std::nullopt, true);
        rt.runUntilIdle();
        auto& main = mainWindow().host();
        main.settle();
        main.press(viewkit::q::button("See update"));
        EXPECT_TRUE(rt.waitUntil([] {
            auto s = Shared::vennick().take.get();
            return s && s->stage.get() == TakeStage::review();
        }));
        main.settle();
        return main;
    };
    auto& main = openUpdate();
    ASSERT_TRUE(main.exists("Take the update?"));
    const auto before = fileText("vennick.json");
    {
        testing_support::FaultAt full("write");
        main.press(viewkit::q::button("Keep mine"));
        main.settle();
    }
    EXPECT_TRUE(main.exists(std::string(vennickapp::TakeSession::couldNotKeepMine))) << "said on the review";
    EXPECT_NE(Shared::vennick().take.get(), nullptr) << "the review stays open";
    EXPECT_EQ(Shared::vennick().notices.get().size(), 1u);
    EXPECT_EQ(fileText("vennick.json"), before);

    Shared::quit();
    configure();
    ASSERT_TRUE(Shared::launch());
    rt.runUntilIdle();
    EXPECT_EQ(fileText("vennick.json"), before) << "the next launch finds the file as it was";
    ASSERT_EQ(Shared::vennick().notices.get().size(), 1u) << "and offers the update again";

    auto& again = openUpdate();
    again.press(viewkit::q::button("Keep mine"));
    again.settle();
    EXPECT_EQ(Shared::vennick().take.get(), nullptr);
    EXPECT_TRUE(Shared::vennick().notices.get().empty());
    EXPECT_TRUE(Shared::vennick().store().load(quendalkit::VennickState{}).notices.empty());
}
