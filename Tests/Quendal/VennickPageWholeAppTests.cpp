// The venue page in the running app on the demo desk, its replies coming from the simulated
// venue over TLS on loopback: the seeded shelf ranked by the desk's gear (read again as the
// headsets are unplugged on the desk), search and kind, "Show more" on a shelf the desk
// filled, a card opening its take, the venue away and back, and a hand-changed file handed to
// the app.

#include "DeskWebFixture.h"
#include "ShellFixture.h"

#include <algorithm>
#include <fstream>

#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"
#include "Support/ShownText.h"
#include "Support/Unicode.h"
#include "ViewKit/Query.h"

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;
using namespace viewkit;

namespace {

// A shelf card by its title: its accessibility label starts with it.
Query shelfCard(const std::string& title) {
    return Query("card " + title, [title](const Node& n) {
        return n.semantics() && n.semantics()->label && n.semantics()->label->starts_with(title + ", ");
    });
}

struct VennickPageWholeApp : shelltest::DeskWebFixture {

    vennickapp::VennickController& venue() { return Shared::vennick(); }
    // The main window on the venue page, once its first load has ended.
    TestHost& page() {
        Shared::showWindow(AppPage::vennick(), true);
        auto& host = mainWindow().host();
        EXPECT_TRUE(rt.waitUntil([&] {
            host.settle();
            return venue().loadedOnce.get() && !venue().loading.get();
        }));
        host.settle();
        return host;
    }
    // Waits for the load that an action started to end.
    void loaded(TestHost& host) {
        host.settle();
        EXPECT_TRUE(rt.waitUntil([&] {
            host.settle();
            return !venue().loading.get();
        }));
        host.settle();
    }
    double opacityOf(TestHost& host, const std::string& title) {
        return host.find(shelfCard(title)).presentedOpacity();
    }
    // The fit label the page's ranking gives a card now.
    std::string summaryOf(const std::string& title) {
        const auto ranked = venue().ranked();
        for (const auto* list : {&ranked.fitting, &ranked.others})
            for (const auto& r : *list)
                if (r.card.title == title) return r.summary.label();
        return "not listed";
    }
    std::optional<std::string> fileText(const std::string& name) {
        auto text = support::files::read(dir / name);
        if (!text) return std::nullopt;
        return *text;
    }
};

// Where the shell's own ranking puts a card: 0 fitting, 1 made for other gear, -1 not listed.
int placeOf(const quendalkit::ShelfRanking::ForYourGear& ranked, const std::string& title) {
    for (const auto& r : ranked.fitting)
        if (r.card.title == title) return 0;
    for (const auto& r : ranked.others)
        if (r.card.title == title) return 1;
    return -1;
}

TEST_F(VennickPageWholeApp, TheShelfIsRankedByTheDesksGearAndFollowsItsControls) {
    auto& host = page();
    EXPECT_EQ(Shared::nav().page(), AppPage::vennick());
    EXPECT_TRUE(host.exists(
        q::text("Ranked here on this Mac by the gear you have connected. The shelf is never told what it is.")));
    EXPECT_EQ(placeOf(venue().ranked(), "Clear voice"), 0) << "fits the headset";
    // The cards near the top of the window are built and shown undimmed.
    ASSERT_FALSE(venue().ranked().fitting.empty());
    const std::string first = venue().ranked().fitting.front().card.title;
    EXPECT_DOUBLE_EQ(opacityOf(host, first), 1.0);

    EXPECT_EQ(summaryOf("Clear voice"), "Fits your gear");
    EXPECT_FALSE(host.exists("MADE FOR OTHER GEAR")) << "every seeded card fits some of the desk's gear";

    // Unplugged on the desk and loaded again: the headset is gone from what the cards are
    // ranked by, and the microphone-only card falls back to the Bluetooth buds' kind of gear.
    Shared::showDesk();
    rt.runUntilIdle();
    auto* deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
    ASSERT_NE(deskWindow, nullptr);
    auto unplug = [&](const std::string& name) {
        deskWindow->host().settle();
        deskWindow->host().press(q::label("Unplug " + name));
        rt.advance(runtime::seconds(2)); // the audio model hears of it
        host.find(q::textField("Search by title, cook or gear")).submit();
        loaded(host);
    };
    unplug("Corvel HS-40 USB Headset");
    for (const auto& g : venue().gear.get()) EXPECT_EQ(g.name.find("Corvel"), std::string::npos) << g.name;
    EXPECT_EQ(summaryOf("Clear voice"), "Same kind of gear");
    EXPECT_EQ(placeOf(venue().ranked(), "Clear voice"), 0);

    // With the buds gone too no microphone is left: the card moves below "Made for other gear",
    // dimmed, while the display cards stay above.
    unplug("Pell Buds");
    EXPECT_EQ(placeOf(venue().ranked(), "Clear voice"), 1);
    EXPECT_EQ(placeOf(venue().ranked(), "Evening desk"), 0);
    // The section is at the end of the list: scrolled down to, its rows are built.
    for (const auto& scroller : host.findAll(q::role(Role::scrollView)))
        if (scroller.contains(q::text("Vennick"))) scroller.scroll(1e6);
    host.settle();
    EXPECT_TRUE(host.exists("MADE FOR OTHER GEAR"));
    EXPECT_LT(opacityOf(host, "Clear voice"), 1.0);
    EXPECT_DOUBLE_EQ(opacityOf(host, venue().ranked().fitting.back().card.title), 1.0);
    for (const auto& scroller : host.findAll(q::role(Role::scrollView))) scroller.scroll(0);
    host.settle();

    // Search by title, then the kind filter on this Mac.
    host.find(q::textField("Search by title, cook or gear")).type("rack");
    host.find(q::textField("Search by title, cook or gear")).submit();
    loaded(host);
    EXPECT_TRUE(host.exists(shelfCard("Studio rack")));
    EXPECT_FALSE(host.exists(shelfCard("Evening desk")));
    host.press(q::label("Clear search"));
    loaded(host);
    host.find(q::picker("Kind")).pick("Microphone");
    EXPECT_TRUE(host.exists(shelfCard("Clear voice")));
    EXPECT_FALSE(host.exists(shelfCard("Evening desk")));
    host.find(q::picker("Kind")).pick("Everything");

    // A card opens into its take, which loads the item over the network.
    const std::string top = venue().ranked().fitting.front().card.title;
    host.press(shelfCard(top));
    ASSERT_TRUE(venue().take.get());
    EXPECT_TRUE(rt.waitUntil(
        [&] { return venue().take.get()->stage.get().kind != vennickapp::TakeSession::Stage::Kind::loading; }));
    host.settle();
    EXPECT_FALSE(host.exists("My shared setups")) << "the take in place of the shelf";
}

// The page's content changing in place (the shelf, a take, the shelf again) starts at the
// top each time, where the window's scroll view had been scrolled down.
TEST_F(VennickPageWholeApp, TheShelfAfterATakeAndTheTakeAfterTheShelfStartAtTheTop) {
    auto& host = page();
    const std::string top = venue().ranked().fitting.front().card.title;
    const std::string subtitle = "Setups other people shared, fitted to your gear";
    auto scroller = [&] {
        for (auto& s : host.findAll(q::role(Role::scrollView)))
            if (s.contains(q::text(subtitle)) || s.contains(q::button("The shelf"))) return s;
        throw std::runtime_error("no scroll view holds the page:\n" + host.dump());
    };
    scroller().scroll(400);
    ASSERT_GT(scroller().scrollOffset(), 0) << "the shelf is long enough to scroll";
    host.press(shelfCard(top));
    ASSERT_TRUE(venue().take.get());
    EXPECT_TRUE(rt.waitUntil(
        [&] { return venue().take.get()->stage.get().kind != vennickapp::TakeSession::Stage::Kind::loading; }));
    host.settle();
    EXPECT_EQ(scroller().scrollOffset(), 0) << "the take starts at its top";

    scroller().scroll(300);
    host.press(q::button("The shelf"));
    ASSERT_FALSE(venue().take.get());
    host.settle();
    EXPECT_EQ(scroller().scrollOffset(), 0) << "the shelf again starts at its top";
    EXPECT_TRUE(host.find(q::text(subtitle)).isScrolledIntoView());
}

TEST_F(VennickPageWholeApp, ABusyShelfShowsMoreAPageAtATime) {
    const std::size_t seeded = web.venue()->publicItems().size();
    // The desk's venue card fills the shelf with copies of one of its setups.
    Shared::showDesk();
    rt.runUntilIdle();
    auto* deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
    ASSERT_NE(deskWindow, nullptr);
    deskWindow->host().settle();
    deskWindow->host().press(q::label("Put 120 copies of this item on the shelf"));
    ASSERT_EQ(web.venue()->publicItems().size(), seeded + 120);
    auto& host = page();
    auto listed = [&] { return venue().ranked().fitting.size() + venue().ranked().others.size(); };
    EXPECT_EQ(listed(), seeded + 120) << "For your gear gathers the pages itself";
    EXPECT_FALSE(host.exists("Show more"));

    host.find(q::picker("Show")).pick("New");
    loaded(host);
    EXPECT_EQ(listed(), simweb::venue::kPageSize);
    ASSERT_TRUE(host.exists(q::button("Show more")));
    EXPECT_FALSE(host.exists("MADE FOR OTHER GEAR"));
    host.press(q::button("Show more"));
    loaded(host);
    EXPECT_EQ(listed(), seeded + 120);
    EXPECT_FALSE(host.exists("Show more")) << "no later page";
}

TEST_F(VennickPageWholeApp, TheVenueAwayGivesTheFailureCardAndTryAgainRecovers) {
    web.web()->injectFault(simweb::venue::kHost, "/api/shelf", {simweb::WebFault::Kind::drop, 500, {}, 0},
                           std::nullopt);
    auto& host = page();
    ASSERT_TRUE(host.exists("Could not reach the shelf")) << host.text();
    web.web()->clearFaults();
    host.press("Try again");
    loaded(host);
    EXPECT_FALSE(host.exists("Could not reach the shelf"));
    EXPECT_TRUE(host.exists(shelfCard("Evening desk")));
}

TEST_F(VennickPageWholeApp, AHandChangedFileOpensTheProblemPageAndChangesNothing) {
    auto& host = page();
    const auto recipesBefore = fileText("recipes.json");
    const auto venueBefore = fileText("vennick.json");
    const auto file = dir / "evening.desk.v2.norvane-setup";
    // A brightness no shared setup may carry.
    std::ofstream(file) << R"({"fileVersion":1,"madeBy":"Mira","setup":{"formatVersion":1,"title":"Evening desk",)"
                           R"("line":"Calm","parts":["display"],"gear":[{"role":"display","model":"Strandvik 27Q"}],)"
                           R"("requirements":{"plugins":[],"minMacOS":null,"permissions":[]},)"
                           R"("settings":{"display":{"monitor":0,"values":{"brightness":900}}}}})";
    Shared::openDocuments({file});
    host.settle();
    ASSERT_TRUE(venue().fileProblem.get());
    EXPECT_TRUE(host.exists("This file was not opened"));
    EXPECT_TRUE(host.exists("evening.desk.v2.norvane-setup · from a file on this Mac"));
    EXPECT_TRUE(host.exists("Nothing. No setting on this Mac was changed."));
    EXPECT_FALSE(host.exists("My shared setups"));
    host.press("OK");
    EXPECT_TRUE(host.exists("My shared setups"));
    EXPECT_EQ(fileText("recipes.json"), recipesBefore);
    EXPECT_EQ(fileText("vennick.json"), venueBefore);
}

} // namespace

namespace {

// The longest line of what a window shows, in UTF-16 units: every text its views laid out.
std::size_t longestShownLine(const std::string& shown) {
    std::size_t longest = 0;
    std::size_t start = 0;
    while (start <= shown.size()) {
        const std::size_t end = std::min(shown.find('\n', start), shown.size());
        longest = std::max(longest, support::unicode::utf16Length(std::string_view(shown).substr(start, end - start)));
        start = end + 1;
    }
    return longest;
}

} // namespace

// What the venue returns is someone else's words: a venue whose stored titles, lines, gear,
// cook handles and notices run to 150 KB (kept from before its limits, or changed behind its
// back) is drawn cut, on the shelf, the notices bar, My shared setups and the desk's rows of
// shared setups, each built at once. The measure is what the views lay out, not time.
TEST_F(VennickPageWholeApp, OverLongTextsFromTheVenueAreDrawnCut) {
    // The app shares a setup and takes one from the shelf, over the network, as a person would.
    quendalkit::SharedSetup mine = quendalkit::SharedSetup::make("Quiet desk", "Dim and warm", {"display"},
                                                                 {{"display", "Test Panel 24"}}, {}, {});
    mine.settings["display"] = *support::parseJSON(R"({"monitor":0,"values":{"brightness":40}})");
    const auto request = quendalkit::ShareRequest::from(mine, std::string("noor"));
    std::optional<std::expected<quendalkit::ShareOutcome, std::exception_ptr>> shared;
    runtime::spawn(rt.main(),
                   venue().withPass<quendalkit::ShareOutcome>([request](quendalkit::ShelfClient c, std::string pass) {
                       return c.share(std::move(pass), request);
                   }),
                   [&](auto r) { shared = std::move(r); });
    ASSERT_TRUE(rt.waitUntil([&] { return shared.has_value(); }));
    ASSERT_TRUE(*shared);
    const std::string ownID = (*shared)->id;
    std::optional<std::expected<quendalkit::TakeReceipt, std::exception_ptr>> taken;
    runtime::spawn(rt.main(),
                   venue().withPass<quendalkit::TakeReceipt>([](quendalkit::ShelfClient c, std::string pass) {
                       return c.take(std::move(pass), "vk-demo-evening", true);
                   }),
                   [&](auto r) { taken = std::move(r); });
    ASSERT_TRUE(rt.waitUntil([&] { return taken.has_value(); }));
    ASSERT_TRUE(*taken);

    // The venue's own tables then hold what no share could bring now.
    const std::string huge(150 * 1024, 't');
    const std::string hugeModel = R"([{"role":"display","model":")" + std::string(150 * 1024, 'm') + R"("}])";
    auto& db = web.web()->database();
    // Two parts, so that the card lists its gear.
    db.run("UPDATE venue_items SET title = ?, line = ?, gear = ?, parts = '[\"audio\",\"display\"]', state = 'public', "
           "review_at = NULL WHERE id = ?",
           {huge, huge, hugeModel, ownID});
    db.run("UPDATE venue_items SET title = ? WHERE id = 'vk-demo-evening'", {huge});
    db.run("UPDATE venue_cooks SET handle = ? WHERE handle = 'mira'", {std::string(150 * 1024, 'h')});
    const auto device = db.query("SELECT device FROM venue_cooks WHERE handle = 'noor'");
    ASSERT_EQ(device.size(), 1u);
    db.run("INSERT INTO venue_notices (id, device, kind, item, title, version, note, at, message) "
           "VALUES ('n-long', ?, 'removed', 'vk-demo-evening', ?, 1, ?, ?, ?)",
           {device[0][0], huge, huge, web.web()->now(), huge});

    const std::string cutTitle = std::string(59, 't') + "…";
    // A sentence of the venue's may stand within a few words of the app's own.
    constexpr std::size_t longestAllowed = support::shown::sentenceBound + 100;
    auto& host = page();
    host.find(q::picker("Show")).pick("New");
    loaded(host);
    EXPECT_TRUE(host.exists(cutTitle)) << "the own setup's card, newest on the shelf";
    EXPECT_TRUE(host.exists(std::string(159, 't') + "…")) << "its line";
    EXPECT_TRUE(host.exists(std::string(79, 'm') + "…")) << "its gear";
    EXPECT_LE(longestShownLine(host.text()), longestAllowed);
    for (const auto& scroller : host.findAll(q::role(Role::scrollView)))
        if (scroller.contains(q::text("Vennick"))) scroller.scroll(1e6);
    host.settle();
    EXPECT_TRUE(host.exists(q::containing("by " + std::string(79, 'h') + "…"))) << "the seeded cook's handle";
    EXPECT_LE(longestShownLine(host.text()), longestAllowed);

    // The notice, on the bar above the page.
    std::optional<std::expected<void, std::exception_ptr>> refreshed;
    runtime::spawn(rt.main(), venue().refreshNotices(), [&](auto r) { refreshed = std::move(r); });
    ASSERT_TRUE(rt.waitUntil([&] { return refreshed.has_value(); }));
    host.settle();
    EXPECT_TRUE(host.exists(std::string(399, 't') + "…")) << "the venue's message";
    EXPECT_LE(longestShownLine(host.text()), longestAllowed);

    // My shared setups.
    host.press(q::button("My shared setups"));
    EXPECT_TRUE(rt.waitUntil([&] {
        host.settle();
        return venue().mine.get().has_value() && !venue().mineLoading.get();
    }));
    host.settle();
    EXPECT_TRUE(host.exists(cutTitle));
    EXPECT_LE(longestShownLine(host.text()), longestAllowed);

    // The desk's rows of what was shared and what was taken.
    Shared::showDesk();
    rt.runUntilIdle();
    auto* deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
    ASSERT_NE(deskWindow, nullptr);
    auto& desk = deskWindow->host();
    rt.advance(runtime::seconds(1.5)); // the desk reads the venue again each second
    desk.settle();
    EXPECT_EQ(desk.count(q::text(cutTitle)), 2u) << "one row shared, one taken";
    EXPECT_TRUE(desk.exists(q::containing("by " + std::string(79, 'h') + "…")));
    EXPECT_TRUE(desk.exists(q::label("Take down " + cutTitle)));
    EXPECT_LE(longestShownLine(desk.text()), longestAllowed);
}
