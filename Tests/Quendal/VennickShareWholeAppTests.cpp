// The share flow in the running app on the demo desk, against the simulated venue over TLS on
// loopback: a recipe's "Share" menu opens the sheet on the main window, the share goes out with
// a first handle and lands in vennick.json; the desk's venue controls approve it; the Vennick
// page's own setups take it down again through the sheet; a taken
// handle and an unreachable venue keep the user in the describe step; a file share writes into
// "Files", and that file opened as a document starts a take.

#include "DeskWebFixture.h"
#include "ShellFixture.h"

#include "Platform/Workspace/Workspace.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/TakeFlowView.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "ViewKit/Query.h"

#include <algorithm>

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;

namespace {

struct ShareWholeApp : shelltest::DeskWebFixture {

    // The recipes page on a recipe of the desk's live audio and keys, its Share menu chosen.
    viewkit::TestHost& shareFromTheRecipesPage(const std::string& how) {
        const auto recipe = *Shared::recipes().create("Night desk", "house", {"audio", "input"});
        Shared::showWindow(AppPage::recipes(), true);
        Shared::nav().setSelectedRecipe(recipe.id);
        rt.runUntilIdle();
        auto& main = mainWindow().host();
        main.settle();
        main.find(viewkit::q::menu("Share")).choose(how);
        rt.runUntilIdle();
        main.settle();
        return main;
    }
    // On the describe step: a line and a handle typed, then Return shares it.
    bool describeAndSend(viewkit::TestHost& main, const std::string& handle) {
        main.find(viewkit::q::textField("One line")).type("Warm voice, calm speakers.");
        main.find(viewkit::q::textField("Your handle")).type(handle);
        main.settle();
        main.pressReturn(); // Share
        return settleUntil(main, [&] { return main.exists("Sent for a check"); });
    }
    // "Night desk" shared publicly under a first handle, the result closed with Done and its
    // milestone cards gone; the id the venue gave it.
    std::string shareNightDesk() {
        auto& venue = Shared::vennick();
        auto& main = shareFromTheRecipesPage("Publicly on Vennick");
        main.pressReturn(); // Next
        main.settle();
        EXPECT_TRUE(describeAndSend(main, "night.owl")) << main.text();
        main.press(viewkit::q::button("Done"));
        rt.runUntilIdle();
        while (venue.milestone.get()) rt.advance(runtime::seconds(4));
        const auto shared = venue.store().load(quendalkit::VennickState{}).shared;
        return shared.empty() ? std::string() : shared.front().vennickId;
    }
    // The own setups page's "Take it down", confirmed in its sheet.
    void takeDownOnThePage(viewkit::TestHost& page) {
        ASSERT_TRUE(settleUntil(page, [&] { return page.exists(viewkit::q::button("Take it down")); })) << page.text();
        page.press(viewkit::q::button("Take it down"));
        ASSERT_TRUE(page.hasSheet());
        EXPECT_TRUE(page.sheet().contains(viewkit::q::text("Take “Night desk” down?")));
        page.sheet().find(viewkit::q::button("Take it down")).press();
        ASSERT_TRUE(settleUntil(page, [&] { return !page.hasSheet() && page.exists("Taken down"); })) << page.text();
    }
    // The desk's venue controls approve the shared Night desk; gives the desk's host.
    viewkit::TestHost* approveOnTheDesk() {
        Shared::showDesk();
        rt.runUntilIdle();
        auto* deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
        if (!deskWindow) return nullptr;
        auto& desk = deskWindow->host();
        if (!settleUntil(desk, [&] { return desk.exists(viewkit::q::label("Approve Night desk")); })) {
            ADD_FAILURE() << desk.text();
            return nullptr;
        }
        desk.press(viewkit::q::label("Approve Night desk"));
        return &desk;
    }
    bool settleUntil(viewkit::TestHost& host, const std::function<bool()>& done) {
        const bool ok = rt.waitUntil([&] {
            host.settle();
            return done();
        });
        host.settle();
        return ok;
    }
};

TEST_F(ShareWholeApp, APublicShareGoesOutWithAFirstHandleAndTheDeskApprovesIt) {
    auto& venue = Shared::vennick();
    auto& main = shareFromTheRecipesPage("Publicly on Vennick");
    ASSERT_TRUE(venue.sharing());
    ASSERT_TRUE(main.hasSheet());
    EXPECT_TRUE(main.exists("What goes into your vennick"));
    EXPECT_TRUE(main.exists("Night desk"));
    main.pressReturn(); // Next
    main.settle();
    ASSERT_TRUE(main.exists("Describe it"));
    ASSERT_TRUE(describeAndSend(main, "Night.Owl ")) << main.text();
    EXPECT_TRUE(main.exists(viewkit::q::button("See the private preview")));

    const auto record = venue.store().load(quendalkit::VennickState{});
    ASSERT_EQ(record.shared.size(), 1u);
    const auto id = record.shared[0].vennickId;
    EXPECT_EQ(record.shared[0].state, "checking");
    EXPECT_EQ(record.shared[0].title, "Night desk");
    EXPECT_FALSE(record.shared[0].digest.empty());
    EXPECT_EQ(record.handle, "night.owl");
    EXPECT_EQ(web.venue()->itemState(id), "checking");

    // Closing the sheet lets the share's pickle card land.
    main.press(viewkit::q::button("Done"));
    rt.runUntilIdle();
    EXPECT_FALSE(venue.sharing());
    ASSERT_TRUE(venue.milestone.get());
    EXPECT_EQ(venue.milestone.get()->kind.which, quendalkit::VennickMilestone::Kind::Case::pickle);

    // The desk's venue controls approve it; the next look at own setups makes it public here.
    viewkit::TestHost* desk = approveOnTheDesk();
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(web.venue()->itemState(id), "public");
    bool refreshed = false;
    runtime::spawn(rt.main(), venue.refreshMine(), [&](auto) { refreshed = true; });
    ASSERT_TRUE(rt.waitUntil([&] { return refreshed; }));
    EXPECT_EQ(venue.store().load(quendalkit::VennickState{}).shared.at(0).state, "public");

    // After that first look at own setups, a cook's rank raised on the venue brings its cards
    // over the main window at the next one, one after another.
    // (The cards the approval itself brought go first.)
    for (int i = 0; i < 8 && venue.milestone.get(); ++i) rt.advance(runtime::seconds(4));
    ASSERT_FALSE(venue.milestone.get());
    desk->settle();
    desk->press(viewkit::q::label("Raise the rank of night.owl with Night desk"));
    refreshed = false;
    runtime::spawn(rt.main(), venue.refreshMine(), [&](auto) { refreshed = true; });
    ASSERT_TRUE(rt.waitUntil([&] { return refreshed; }));
    std::vector<quendalkit::VennickMilestone::Kind::Case> shown;
    auto& main2 = mainWindow().host();
    while (const auto& m = venue.milestone.get()) {
        shown.push_back(m->kind.which);
        main2.settle();
        EXPECT_TRUE(main2.exists(m->title())) << main2.text();
        const auto id = m->id();
        rt.advance(runtime::seconds(m->duration() + 0.1));
        rt.runUntilIdle();
        if (venue.milestone.get() && venue.milestone.get()->id() == id) break;
        if (shown.size() > 8) break;
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), quendalkit::VennickMilestone::Kind::Case::rank), shown.end());
}

TEST_F(ShareWholeApp, AShareMadeHereIsTakenDownThroughTheSheetOnTheVennickPage) {
    auto& venue = Shared::vennick();
    const auto id = shareNightDesk();
    ASSERT_FALSE(id.empty());

    Shared::showWindow(AppPage::vennick(), true);
    auto& page = mainWindow().host();
    page.settle();
    page.press(viewkit::q::button("My shared setups"));
    ASSERT_TRUE(settleUntil(page, [&] { return page.exists(viewkit::q::button("Take it down")); })) << page.text();
    EXPECT_TRUE(page.exists("Night desk"));
    EXPECT_TRUE(page.exists("Being checked"));
    takeDownOnThePage(page);
    EXPECT_FALSE(page.exists(viewkit::q::button("Take it down")));
    EXPECT_EQ(web.venue()->itemState(id), "removed");
    EXPECT_EQ(venue.store().load(quendalkit::VennickState{}).shared.at(0).state, "removed");
}

// "See the private preview" closes the sheet and shows the Vennick page with the preview open
// there, where the person is; its back button names the page it goes back to.
TEST_F(ShareWholeApp, ThePrivatePreviewOpensOnTheVennickPageAndItsBackButtonSaysWhereItGoes) {
    auto& venue = Shared::vennick();
    auto& main = shareFromTheRecipesPage("Publicly on Vennick");
    main.pressReturn(); // Next
    main.settle();
    ASSERT_TRUE(describeAndSend(main, "night.owl")) << main.text();
    ASSERT_EQ(Shared::nav().page(), AppPage::recipes());
    main.press(viewkit::q::button("See the private preview"));
    ASSERT_TRUE(settleUntil(main, [&] {
        return venue.take.get() && venue.take.get()->stage.get().kind == vennickapp::TakeSession::Stage::Kind::detail;
    })) << main.text();
    EXPECT_FALSE(venue.sharing());
    EXPECT_FALSE(main.hasSheet());
    EXPECT_EQ(Shared::nav().page(), AppPage::vennick());
    EXPECT_TRUE(main.exists(
        "This is your own vennick. Only you can see it until it has been checked, so it cannot be taken yet."))
        << main.text();
    EXPECT_FALSE(main.exists(viewkit::q::button("The shelf")));
    main.press(viewkit::q::button("My shared setups"));
    ASSERT_TRUE(settleUntil(main, [&] { return main.exists(viewkit::q::button("Take it down")); })) << main.text();
    EXPECT_FALSE(venue.take.get());
    EXPECT_TRUE(main.exists(viewkit::q::button("Back to the shelf"))) << "the own setups page, as the button said";
}

// The private preview of a share being checked follows the venue's verdict while it is open:
// approved on the desk, its note goes and its take buttons work.
TEST_F(ShareWholeApp, ThePrivatePreviewFollowsTheVenueApprovingItWhileItIsOpen) {
    auto& venue = Shared::vennick();
    auto& main = shareFromTheRecipesPage("Publicly on Vennick");
    main.pressReturn(); // Next
    main.settle();
    ASSERT_TRUE(describeAndSend(main, "night.owl")) << main.text();
    main.press(viewkit::q::button("See the private preview"));
    const std::string note =
        "This is your own vennick. Only you can see it until it has been checked, so it cannot be taken yet.";
    ASSERT_TRUE(settleUntil(main, [&] { return main.exists(note); })) << main.text();
    EXPECT_FALSE(main.find(viewkit::q::button("Fit to my gear")).isEnabled());

    ASSERT_NE(approveOnTheDesk(), nullptr);
    const auto id = venue.store().load(quendalkit::VennickState{}).shared.at(0).vennickId;
    ASSERT_EQ(web.venue()->itemState(id), "public");
    auto& page = mainWindow().host();
    rt.advance(runtime::seconds(vennickapp::DetailStep::ownStateCheckSeconds + 0.1));
    EXPECT_TRUE(settleUntil(page, [&] { return !page.exists(note); })) << page.text();
    EXPECT_TRUE(page.find(viewkit::q::button("Fit to my gear")).isEnabled());
}

// A public setup taken down on the own setups page leaves the shelf as shown at once: back on
// the shelf it is not there while the shelf loads again.
TEST_F(ShareWholeApp, ASetupTakenDownLeavesTheShownShelfAtOnce) {
    auto& venue = Shared::vennick();
    const auto id = shareNightDesk();
    ASSERT_FALSE(id.empty());
    viewkit::TestHost* desk = approveOnTheDesk();
    ASSERT_NE(desk, nullptr);
    ASSERT_EQ(web.venue()->itemState(id), "public");

    // On the shelf's newest setups.
    Shared::showWindow(AppPage::vennick(), true);
    auto& page = mainWindow().host();
    auto shelfLoaded = [&] {
        return settleUntil(page, [&] { return venue.loadedOnce.get() && !venue.loading.get(); });
    };
    ASSERT_TRUE(shelfLoaded());
    page.find(viewkit::q::picker("Show")).pick("New");
    ASSERT_TRUE(shelfLoaded());
    const viewkit::Query card("card Night desk", [](const viewkit::Node& n) {
        return n.semantics() && n.semantics()->label && n.semantics()->label->starts_with("Night desk, ");
    });
    ASSERT_TRUE(page.exists(card)) << page.text();

    page.press(viewkit::q::button("My shared setups"));
    takeDownOnThePage(page);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(web.venue()->itemState(id), "removed");

    // The shelf's next answer takes its time: what shows meanwhile is the shelf as held here.
    web.web()->injectFault(simweb::venue::kHost, "/api/shelf", {simweb::WebFault::Kind::slow, 200, {}, 2.0},
                           std::nullopt);
    page.press(viewkit::q::button("Back to the shelf"));
    page.settle();
    ASSERT_TRUE(venue.loading.get()) << "the shelf loads again";
    EXPECT_FALSE(page.exists(card)) << page.text();
    for (const auto& c : venue.cards.get()) EXPECT_NE(c.id, id);
    ASSERT_TRUE(shelfLoaded());
    web.web()->clearFaults();
    EXPECT_FALSE(page.exists(card));
}

TEST_F(ShareWholeApp, ATakenHandleAndAnUnreachableVenueKeepTheDescribeStep) {
    auto& venue = Shared::vennick();
    auto& main = shareFromTheRecipesPage("Publicly on Vennick");
    main.pressReturn();
    main.settle();
    main.find(viewkit::q::textField("One line")).type("Warm voice.");
    main.find(viewkit::q::textField("Your handle")).type("mira"); // the seeded cook's handle
    main.settle();
    main.pressReturn();
    ASSERT_TRUE(settleUntil(main, [&] {
        return !venue.sharing()->busy.get() && venue.sharing()->step.get() != vennickapp::ShareSession::Step::sending;
    }));
    EXPECT_TRUE(main.exists("Describe it"));
    ASSERT_TRUE(venue.sharing()->handleProblem.get());
    EXPECT_TRUE(main.exists(*venue.sharing()->handleProblem.get()));
    EXPECT_TRUE(venue.store().load(quendalkit::VennickState{}).shared.empty());

    // The venue away: its message shows and nothing is recorded.
    main.find(viewkit::q::textField("Your handle")).type("night.owl");
    web.web()->injectFault(simweb::venue::kHost, "/api/shelf/share", {simweb::WebFault::Kind::drop, 500, {}, 0},
                           std::nullopt);
    main.settle();
    main.pressReturn();
    ASSERT_TRUE(settleUntil(main, [&] {
        return !venue.sharing()->busy.get() && venue.sharing()->step.get() != vennickapp::ShareSession::Step::sending;
    }));
    ASSERT_TRUE(venue.sharing()->message.get());
    EXPECT_TRUE(main.exists(*venue.sharing()->message.get()));
    EXPECT_TRUE(main.exists("Describe it"));
    EXPECT_TRUE(venue.store().load(quendalkit::VennickState{}).shared.empty());
    web.web()->clearFaults();
    main.press(viewkit::q::button("Back"));
    main.settle();
    main.pressEscape(); // Cancel
    rt.runUntilIdle();
    EXPECT_FALSE(venue.sharing());
}

TEST_F(ShareWholeApp, AFileShareWritesIntoFilesAndTheFileStartsATake) {
    auto& venue = Shared::vennick();
    auto& main = shareFromTheRecipesPage("As a file");
    const std::size_t requests = web.web()->requestLog().size();
    main.pressReturn();
    main.settle();
    main.find(viewkit::q::textField("Title")).type("Night/desk");
    main.find(viewkit::q::textField("One line")).type("Warm voice, calm speakers.");
    main.settle();
    main.pressKey(viewkit::keycode::returnKey, 0, "\r"); // presses nothing here: saving is a click
    main.settle();
    EXPECT_TRUE(main.exists("Describe it"));
    main.press(viewkit::q::button("Save the file"));
    main.settle();
    ASSERT_TRUE(main.exists("File saved")) << main.text();
    const auto file = dir / "Files" / "Night-desk.norvane-setup";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(main.exists("Night-desk.norvane-setup"));
    main.press(viewkit::q::button("Show in Finder"));
    // The request reaches the simulated Mac's workspace (in the running app, also the desktop).
    auto workspace = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(Shared::demoMac().workspace);
    ASSERT_TRUE(workspace);
    ASSERT_FALSE(workspace->revealedFiles().empty());
    EXPECT_EQ(workspace->revealedFiles().back(), file.string());
    const std::string nowhere = std::string(vennickapp::ShareSession::notRevealed) + (dir / "Files").string() + ".";
    EXPECT_FALSE(main.exists(nowhere)) << "the simulated Mac's file manager showed it";
    // A desktop where neither the file manager nor the opener answers: the card says where it is.
    workspace->setDesktopReveal([](const std::string&, std::function<void(bool)> answered) { answered(false); });
    main.press(viewkit::q::button("Show in Finder"));
    main.settle();
    workspace->setDesktopReveal(nullptr);
    EXPECT_TRUE(main.exists(nowhere)) << main.text();
    EXPECT_EQ(web.web()->requestLog().size(), requests) << "a file share calls no venue";
    main.press(viewkit::q::button("Done"));
    rt.runUntilIdle();
    EXPECT_FALSE(venue.sharing());

    Shared::openDocuments({file});
    rt.runUntilIdle();
    ASSERT_TRUE(venue.take.get());
}

} // namespace
