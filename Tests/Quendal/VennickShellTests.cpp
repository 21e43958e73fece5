// The sharing venue in the running app: the controller the recipes' start-up makes, the
// records the recipe pages read following its state, its calls installed, shared-setup files
// handed to the app opening a take or its problem.
#include <gtest/gtest.h>

#include <fstream>

#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/RecipeStore.h"
#include "ShellFixture.h"

namespace {

using namespace shelltest;

struct VennickShell : ShellFixture {};

TEST_F(VennickShell, TheRecipePagesRecordsFollowTheVenueState) {
    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    auto& venue = Shared::vennick();
    EXPECT_TRUE(venue.state.get().milestones.has_value());
    EXPECT_TRUE(Shared::venue().calls().isNewerThanShared);
    EXPECT_TRUE(Shared::venue().calls().flag);
    EXPECT_TRUE(Shared::venue().calls().recomputeNotices);

    quendalkit::TakeRecord take;
    take.vennickId = "v-1";
    take.title = "Warm desk";
    take.handle = "mira";
    take.version = 2;
    venue.record(take);
    ASSERT_EQ(Shared::venue().state.get().takes.size(), 1u);
    EXPECT_EQ(Shared::venue().state.get().takes[0].vennickId, "v-1");
    EXPECT_TRUE(std::filesystem::exists(dir / "vennick.json"));
}

TEST_F(VennickShell, ASharedSetupFileHandedToTheAppOpensATakeOrItsProblem) {
    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    const auto file = dir / "Evening desk.norvane-setup";
    std::ofstream(file) << R"({"fileVersion":1,"madeBy":"Mira","setup":{"formatVersion":1,"title":"Evening desk",)"
                           R"("line":"Calm","parts":["display"],"gear":[{"role":"display","model":"Strandvik 27Q"}],)"
                           R"("requirements":{"plugins":[],"minMacOS":null,"permissions":[]},)"
                           R"("settings":{"display":{"monitor":0,"values":{"brightness":70}}}}})";
    Shared::openDocuments({file});
    auto& venue = Shared::vennick();
    ASSERT_TRUE(venue.take.get()) << (venue.fileProblem.get() ? venue.fileProblem.get()->why : "");
    const auto& env = venue.take.get()->env.get();
    EXPECT_FALSE(env.macOS.empty());
    EXPECT_EQ(env.macOS.find('.'), env.macOS.rfind('.'));
    EXPECT_EQ(venue.take.get()->stage.get(), vennickapp::TakeSession::Stage::detail());

    const auto newer = dir / "newer.norvane-setup";
    std::ofstream(newer) << R"({"fileVersion":2,"madeBy":"Mira","setup":{}})";
    Shared::openDocuments({newer});
    EXPECT_FALSE(venue.take.get());
    ASSERT_TRUE(venue.fileProblem.get());
    EXPECT_EQ(venue.fileProblem.get()->why, "This file was made with a newer Norvane. Update Norvane to open it.");
}

}  // namespace

namespace {

// The app coming to the front notes the day on the take of the active recipe.
TEST_F(VennickShell, TheAppComingToTheFrontNotesTheActiveTakesDay) {
    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    auto& venue = Shared::vennick();
    auto& store = Shared::recipes();
    const auto recipe = store.addTaken(quendalkit::Recipe::make("Warm desk", "house", {}, {}, false, quendalkit::Date{500}));
    quendalkit::TakeRecord take;
    take.vennickId = "v-1";
    take.title = "Warm desk";
    take.handle = "mira";
    take.version = 1;
    take.recipeID = recipe.id;
    take.counted = true;
    take.takeToken = "t-1";
    venue.record(take);
    (void)store.apply(recipe.id);
    rt.runUntilIdle();
    ASSERT_EQ(store.activeID(), recipe.id);
    ASSERT_EQ(venue.state.get().takes[0].activeDays.size(), 1u);

    // A day later, with nothing else happening, only the activation notes the new day.
    rt.advance(runtime::seconds(86'400));
    EXPECT_EQ(venue.state.get().takes[0].activeDays.size(), 1u);
    windows.activateApp();
    rt.runUntilIdle();
    EXPECT_EQ(venue.state.get().takes[0].activeDays.size(), 2u);
    Shared::quit();
    rt.runUntilIdle();
    windows.activateApp();  // heard no more after quit
    rt.runUntilIdle();
}

}  // namespace
