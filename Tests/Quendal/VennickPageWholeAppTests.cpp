// The venue page in the running app on the demo desk, its replies coming from the simulated
// venue over TLS on loopback: the seeded shelf ranked by the desk's gear (and again once the
// headset is unplugged on the desk), search and kind, a card opening its take, the own shared
// setups with a share made through the app's client taken down through the sheet, the venue
// away and back, and a hand-changed file handed to the app.

#include "ShellFixture.h"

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
#include "ViewKit/Query.h"

using namespace shell;
using shelltest::ShellFixture;
using namespace viewkit;

namespace {

// A shelf card by its title: its accessibility label starts with it.
Query shelfCard(const std::string& title) {
    return Query("card " + title, [title](const Node& n) {
        return n.semantics() && n.semantics()->label && n.semantics()->label->starts_with(title + ", ");
    });
}

struct VennickPageWholeApp : ShellFixture {
    WebDesk web;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(web.start(dir, error)) << error;
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.runUntilIdle();
    }
    void TearDown() override { web.stop(); }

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
    double opacityOf(TestHost& host, const std::string& title) { return host.find(shelfCard(title)).presentedOpacity(); }
    std::optional<std::string> fileText(const std::string& name) {
        auto text = support::files::read(dir / name);
        if (!text) return std::nullopt;
        return *text;
    }
};

TEST_F(VennickPageWholeApp, TheShelfIsRankedByTheDesksGearAndFollowsItsControls) {
    auto& host = page();
    EXPECT_EQ(Shared::nav().page(), AppPage::vennick());
    ASSERT_TRUE(host.exists(shelfCard("Clear voice")));
    EXPECT_DOUBLE_EQ(opacityOf(host, "Clear voice"), 1.0) << "fits the headset";
    EXPECT_TRUE(host.exists(q::text("Ranked here on this Mac by the gear you have connected. The shelf is never told what it is.")));

    // Unplugged on the desk and loaded again: the microphone section fits nothing now.
    Shared::showDesk();
    rt.runUntilIdle();
    auto* deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
    ASSERT_NE(deskWindow, nullptr);
    deskWindow->host().settle();
    deskWindow->host().press(q::label("Unplug Corvel HS-40 USB Headset"));
    rt.runUntilIdle();
    host.find(q::textField("Search by title, cook or gear")).submit();
    loaded(host);
    ASSERT_TRUE(host.exists("Made for other gear")) << host.text();
    EXPECT_DOUBLE_EQ(opacityOf(host, "Clear voice"), 0.55);
    EXPECT_LT(host.find("Made for other gear").frame().minY(), host.find(shelfCard("Clear voice")).frame().minY());

    // Search by title, then the kind filter on this Mac.
    host.find(q::textField("Search by title, cook or gear")).type("Studio");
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
    host.press(shelfCard("Evening desk"));
    ASSERT_TRUE(venue().take.get());
    EXPECT_TRUE(rt.waitUntil([&] { return venue().take.get()->stage.get().kind != vennickapp::TakeSession::Stage::Kind::loading; }));
    host.settle();
    EXPECT_FALSE(host.exists("My shared setups")) << "the take in place of the shelf";
}

TEST_F(VennickPageWholeApp, AnOwnShareIsTakenDownThroughTheSheet) {
    auto& host = page();
    // A share this Mac made through the app's own client and pass, accepted by the venue.
    auto setup = quendalkit::SharedSetup::make("Quiet desk", "Low and calm", {"display"}, {{"display", "Strandvik 27Q"}}, {}, {});
    setup.settings["display"] = *support::parseJSON(R"({"monitor":1,"values":{"brightness":40}})");
    const auto request = quendalkit::ShareRequest::from(setup, std::string("ana"));
    std::optional<quendalkit::ShareOutcome> shared;
    runtime::spawn(rt.main(),
                   venue().withPass<quendalkit::ShareOutcome>([request](quendalkit::ShelfClient c, std::string pass) { return c.share(std::move(pass), request); }),
                   [&](auto r) { shared = r ? std::optional(*r) : quendalkit::ShareOutcome{}; });
    ASSERT_TRUE(rt.waitUntil([&] { return shared.has_value(); }));
    ASSERT_FALSE(shared->id.empty());
    web.venue()->reviewNow();

    host.press("My shared setups");
    ASSERT_TRUE(rt.waitUntil([&] {
        host.settle();
        return host.exists("Quiet desk");
    }));
    EXPECT_TRUE(host.exists("ana"));
    EXPECT_TRUE(host.exists("Public"));
    host.press("Take it down");
    ASSERT_TRUE(host.hasSheet());
    host.sheet().find(q::button("Take it down")).press();
    ASSERT_TRUE(rt.waitUntil([&] {
        host.settle();
        return !host.hasSheet() && host.exists("Taken down");
    }));
    EXPECT_EQ(web.venue()->itemState(shared->id), "removed");
    EXPECT_FALSE(host.exists(q::button("Take it down")));
}

TEST_F(VennickPageWholeApp, TheVenueAwayGivesTheFailureCardAndTryAgainRecovers) {
    web.web()->injectFault(simweb::venue::kHost, "/api/shelf", {simweb::WebFault::Kind::drop}, std::nullopt);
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
    EXPECT_TRUE(host.exists("evening.desk.v2.norvane-setup \u00B7 from a file on this Mac"));
    EXPECT_TRUE(host.exists("Nothing. No setting on this Mac was changed."));
    EXPECT_FALSE(host.exists("My shared setups"));
    host.press("OK");
    EXPECT_TRUE(host.exists("My shared setups"));
    EXPECT_EQ(fileText("recipes.json"), recipesBefore);
    EXPECT_EQ(fileText("vennick.json"), venueBefore);
}

}  // namespace
