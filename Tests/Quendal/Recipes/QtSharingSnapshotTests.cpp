// The details of a recipe taken from the venue, drawn by the Qt backend in the main window,
// light and dark: the sharing card with its provenance, the shared copy's chip and update, the
// share menu and the flag button, and the waiting-lines card. The pictures go to
// QUENDAL_RECIPES_SNAPSHOTS when it names a folder (to look at them), else to a temporary folder.

#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../ShellSetup.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"
#include "VenueFixtures.h"
#include "ViewKit/Query.h"

using namespace shell;
using namespace seams;
using namespace recipesapp;

namespace {

runtime::Task<std::optional<std::string>> noAnswer(std::string) { co_return std::nullopt; }

} // namespace

TEST(QtSharingSnapshots, DetailsOfATakenAndSharedRecipeDrawLightAndDark) {
    qttest::app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = shelltest::freshDataDir("quendal-sharing-shots");
    auto s = shelltest::demoSetup(&windows, dir);
    s.environment.windowSize = viewkit::Size{900, 1180};
    Shared::configure(std::move(s));

    auto& store = Shared::recipes();
    quendalkit::Recipe picked = *store.create("Evening desk", "house", {"features"});
    picked.authorsOriginal = recipestest::original("Evening desk", {{"features", Data(std::string("[]"))}});
    picked.skippedLines = std::vector<quendalkit::SkippedLine>{
        {"line-mic", "audio", "Microphone chain",
         "Needs the microphone permission, which this Mac has not granted Norvane yet"},
        {"line-keys", "input", "Caps Lock as Escape", "Needs Input Monitoring"},
    };
    ASSERT_TRUE(store.replaceTaken(picked));
    auto& venue = Shared::venue();
    venue.state.set(recipestest::records({recipestest::takeRecord("v-17", "mira", picked.id)},
                                         {recipestest::sharedRecord("s-3", picked.id, "public")}));
    venue.install(recipestest::calls([](VenueState::Calls& c) {
        c.isNewerThanShared = [](const SharedRecord&) { return true; };
        c.share = [](const quendalkit::Recipe&, const ShareMode&) {};
        c.flag = noAnswer;
        c.switchOn = [](const std::string&, const quendalkit::Recipe&) { return std::optional<quendalkit::Recipe>(); };
    }));

    const char* folder = std::getenv("QUENDAL_RECIPES_SNAPSHOTS");
    const std::filesystem::path out = folder && *folder ? std::filesystem::path(folder) : dir;
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            QApplication::processEvents();
        }
    };
    Shared::showWindow(AppPage::recipes(), true);
    Shared::nav().setSelectedRecipe(picked.id);
    settle();
    ASSERT_NE(Shared::window(), nullptr);
    auto shoot = [&](const std::string& name) {
        for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
            Shared::window()->setColorScheme(scheme);
            settle();
            const auto path = out / (name + (scheme == viewkit::ColorScheme::dark ? "-dark" : "-light") + ".png");
            std::string error;
            EXPECT_TRUE(Shared::window()->renderToPNG(path.string(), &error)) << error;
            EXPECT_GT(std::filesystem::file_size(path), 0u);
        }
    };
    shoot("recipe-sharing");
    // What this version shows with no venue calls installed.
    venue.install({});
    shoot("recipe-sharing-no-venue");
    Shared::reset();
    std::filesystem::remove_all(dir);
}
