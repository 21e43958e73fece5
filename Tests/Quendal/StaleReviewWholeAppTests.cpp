// Pages that show what a take or a share would do follow the settings they were made from: a
// recipe applied from the drawer under an open take's review has the review worked out again
// from the settings now on, and says so; a share sheet of a live section whose settings changed
// under it says so and lets nothing go out; a part whose settings file already differed from
// its recipe at launch is not called saved in it.

#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "InputCore/InputSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"

using namespace shell;
using namespace seams;
using shelltest::ShellFixture;
namespace q = viewkit::q;

namespace {

struct StaleReviewWholeApp : ShellFixture {
    quendalkit::Recipe desk, sofa;

    void SetUp() override {
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
        auto& store = Shared::recipes();
        desk = *store.create("Desk", "desktopcomputer", {"audio"});
        rt.advance(runtime::seconds(3));
        // "Sofa": Desk with another equalizer and microphone gain, stored, then applied.
        auto audio = *quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(desk.sections.at("audio"));
        audio.eq.defaultProfile.preampDB = -6;
        audio.eq.enabled = !audio.eq.enabled;
        audio.mic.gainDB = audio.mic.gainDB + 9;
        auto parts = desk.sections;
        parts["audio"] = *quendalkit::RecipeJSON::encode(audio);
        sofa = *store.addTaken(quendalkit::Recipe::make("Sofa", "sofa", {}, parts, false, desk.createdAt));
        ASSERT_TRUE(store.apply(sofa.id).empty());
        rt.advance(runtime::seconds(3));
        ASSERT_EQ(store.activeID(), sofa.id);
    }
    // The drawer's recipes page, and its Apply on the one recipe that is not on.
    void applyDeskFromTheDrawer() {
        Shared::nav().openDrawerSection(AppPage::recipes());
        Shared::openDrawer();
        auto* drawer = dynamic_cast<shelltest::HeadlessWindow*>(Shared::drawer());
        ASSERT_NE(drawer, nullptr);
        auto& d = drawer->host();
        d.settle();
        d.find(q::disclosure("1 other recipe")).expand();
        d.settle();
        ASSERT_EQ(d.count(q::button("Apply")), 1u) << d.text();
        d.press(q::button("Apply"));
        rt.advance(runtime::seconds(3));
        ASSERT_EQ(Shared::recipes().activeID(), desk.id);
    }
};

} // namespace

// The review of a setup holding Desk's settings, opened under Sofa, lists what would change from
// Sofa; Desk applied from the drawer under it, the review is worked out again from Desk (whose
// microphone chain the setup holds already) and says that the settings changed.
TEST_F(StaleReviewWholeApp, ARecipeSwitchedFromTheDrawerUnderAnOpenReviewIsReviewedAgain) {
    auto shared =
        quendalkit::SharedSetupExport::exportRecipe("Headset desk", "Desk’s sound.", desk, std::nullopt, {}, false);
    ASSERT_TRUE(shared.setup);
    Shared::showWindow(AppPage::vennick(), true);
    Shared::vennick().openFileSetup(*shared.setup, std::nullopt, "Headset desk.norvane-setup");
    auto session = Shared::vennick().take.get();
    ASSERT_NE(session, nullptr);
    auto& main = mainWindow().host();
    main.settle();
    main.press(q::button("Fit to my gear"));
    main.settle();
    main.press(q::button("Review the changes"));
    main.settle();
    ASSERT_EQ(session->stage.get(), vennickapp::TakeSession::Stage::review()) << main.text();
    // The microphone chain's gain differs from Sofa's (and something of the output's always).
    ASSERT_TRUE(main.exists(q::text("1 setting changes · before → after"))) << main.text();
    ASSERT_FALSE(main.exists(q::text("No change: your settings already match."))) << main.text();
    EXPECT_FALSE(main.exists(q::text(std::string(vennickapp::TakeSession::settingsChanged))));
    const auto underSofa = session->changes.get();

    applyDeskFromTheDrawer();
    Shared::showWindow(AppPage::vennick(), true);
    main.settle();
    EXPECT_EQ(session->stage.get(), vennickapp::TakeSession::Stage::review()) << "the review stays open";
    EXPECT_NE(session->changes.get(), underSofa);
    EXPECT_EQ(session->env.get().sections.at("audio"), Shared::recipes().snapshot({"audio"}, false).at("audio"))
        << "planned against the settings now on";
    EXPECT_TRUE(main.exists(q::text(std::string(vennickapp::TakeSession::settingsChanged)))) << main.text();
    EXPECT_EQ(main.count(q::text("No change: your settings already match.")), 1u)
        << "the microphone chain holds Desk's gain already";

    // Nothing moves while the settings stay as they are; a new preparation starts without the note.
    EXPECT_FALSE(Shared::vennick().take.get()->refreshSettings(Shared::vennick().receiverEnvironment()));
    session->prepare(std::nullopt);
    main.settle();
    EXPECT_FALSE(main.exists(q::text(std::string(vennickapp::TakeSession::settingsChanged))));
    Shared::quit();
}

// A live section's share sheet opened under Sofa: Desk applied from the drawer changes the
// section's settings, and the sheet says so and goes no further.
TEST_F(StaleReviewWholeApp, AShareSheetWhoseSectionChangedUnderItSaysSoAndSendsNothing) {
    Shared::showWindow(AppPage::audio(), true);
    auto& main = mainWindow().host();
    main.settle();
    main.find(q::label("Share " + quendalkit::sharedsection::title(quendalkit::SharedSection::audio)))
        .choose("As a file");
    rt.runUntilIdle();
    main.settle();
    auto share = Shared::vennick().sharing();
    ASSERT_NE(share, nullptr);
    ASSERT_TRUE(main.hasSheet());
    ASSERT_TRUE(share->canContinue());
    EXPECT_FALSE(main.sheet().contains(q::text(std::string(vennickapp::ShareSession::sectionChanged))));

    // A change the share leaves out (nothing of the section) changes nothing.
    EXPECT_FALSE(share->checkCurrent());

    applyDeskFromTheDrawer();
    Shared::showWindow(AppPage::audio(), true);
    main.settle();
    ASSERT_TRUE(main.hasSheet());
    EXPECT_TRUE(main.sheet().contains(q::text(std::string(vennickapp::ShareSession::sectionChanged)))) << main.text();
    EXPECT_FALSE(share->canContinue());
    EXPECT_FALSE(main.sheet().find(q::button("Next")).isEnabled());
    Shared::quit();
}

namespace {
struct LaunchReviewWholeApp : ShellFixture {};
} // namespace

// Sofa holds the keys and mouse. With the app quit, input.json is changed: at the next launch the
// remap page's section says "Not saved in Sofa" beside the mark's "Sofa · Review changes", never
// "Saved in Sofa"; kept in the recipe from the mark's changes, it says "Saved in Sofa".
TEST_F(LaunchReviewWholeApp, APartThatDifferedAtLaunchIsNotSavedInItsRecipeUntilKept) {
    launchRun(1);
    const auto sofa = Shared::recipes().create("Sofa", "sofa", {"input"});
    ASSERT_TRUE(sofa);
    rt.advance(runtime::seconds(3));
    Shared::quit();
    const auto file = dir / "input.json";
    const auto bytes = support::files::read(file);
    ASSERT_TRUE(bytes);
    auto input = quendalkit::RecipeJSON::decode<inputcore::InputSettings>(support::Data(*bytes));
    ASSERT_TRUE(input);
    input->invertMouseWheel = !input->invertMouseWheel;
    ASSERT_TRUE(support::files::writeAtomic(file, quendalkit::RecipeJSON::encode(*input)->view()));

    launchRun(3);
    ASSERT_EQ(Shared::recipes().activeID(), sofa->id);
    Shared::showWindow(AppPage::remap(), true);
    auto& main = mainWindow().host();
    main.settle();
    ASSERT_TRUE(main.exists(q::label("Sofa · Review changes"))) << main.text();
    EXPECT_TRUE(main.exists(q::text("Not saved in Sofa"))) << main.text();
    EXPECT_FALSE(main.exists(q::text("Saved in Sofa")));

    main.press(q::label("Sofa · Review changes"));
    ASSERT_TRUE(main.hasPopover());
    main.popovers().back().find(q::button("Keep in recipe")).press();
    rt.advance(runtime::seconds(3));
    main.settle();
    EXPECT_TRUE(main.exists(q::text("Saved in Sofa"))) << main.text();
    EXPECT_FALSE(main.exists(q::text("Not saved in Sofa")));
    EXPECT_EQ(quendalkit::RecipeJSON::decode<inputcore::InputSettings>(
                  Shared::recipes().recipe(sofa->id)->sections.at("input"))
                  ->invertMouseWheel,
              input->invertMouseWheel);
    Shared::quit();
}
