/*
 * Gives page tests a running shell without real windows. Construction makes a data folder and
 * configures the global shell state with it and the headless windows; destruction resets that
 * state and then deletes the folder. Tests usually create recipes through the store, call show,
 * and drive the host it returns.
 */
#pragma once
// The shell's shared objects over a fresh data folder and headless windows, with the recipes
// page shown in the main window.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "../HeadlessWindows.h"
#include "../ShellSetup.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"

namespace recipestest {

struct RecipesPage : ::testing::Test {
    runtime::TestRuntime rt{1000.0};
    // Built from the runtime, so it must stay declared after it.
    shelltest::HeadlessWindows windows{rt};
    std::filesystem::path dir;

    RecipesPage() {
        dir = shelltest::freshDataDir("quendal-recipes");
        shell::Shared::configure(shelltest::demoSetup(&windows, dir));
    }
    ~RecipesPage() override {
        // The shell was configured with the windows and the folder, so it is reset while both
        // still exist.
        shell::Shared::reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    quendalkit::RecipeStore& store() { return shell::Shared::recipes(); }
    quendalkit::Recipe create(const std::string& name) { return *store().create(name, "house", {"features"}); }
    viewkit::TestHost& show() {
        shell::Shared::showWindow(seams::AppPage::recipes(), true);
        auto* w = dynamic_cast<shelltest::HeadlessWindow*>(shell::Shared::window());
        EXPECT_NE(w, nullptr);
        // Settling first means callers query a page that is already drawn.
        w->host().settle();
        return w->host();
    }
    bool inDetails(viewkit::TestHost& host) { return host.exists(viewkit::q::button("Edit")); }
};

} // namespace recipestest
