// Qt's application state turning active reaches the venue controller as the app coming to the
// front. Under the offscreen platform an application turns active once, when its first window
// is shown, and never back: so the case runs in a fresh copy of this test program (a death
// test in its threadsafe style, which starts the program anew), whose app is not active yet.

#include <gtest/gtest.h>

#include "../ViewKitQt/QtTestApp.h"
#include "ActiveTake.h"
#include "ShellSetup.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"

using namespace shell;
using namespace seams;

namespace {

[[noreturn]] void finish(bool ok, const char* what) {
    std::fprintf(stderr, "%s: %s\n", ok ? "activation noted" : "failed", what);
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

// The demo desk on Qt windows with a take of the active recipe; a day later the main window is
// brought forward as "Open Norvane" does, Qt turns the application active, and the take notes
// the new day.
[[noreturn]] void comeToTheFrontOnANewDay() {
    QApplication& app = qttest::app();
    if (app.applicationState() == Qt::ApplicationActive) finish(false, "the app was active before any window");
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = shelltest::freshDataDir("quendal-qt-activation");
    auto setup = shelltest::demoSetup(&windows, dir);
    setup.environment.noStart = true; // no daily job over the day that passes
    Shared::configure(std::move(setup));
    if (!Shared::launch()) finish(false, "launch");
    auto& venue = Shared::vennick();
    shelltest::applyTakenRecipe(rt);
    if (venue.state.get().takes.at(0).activeDays.size() != 1) finish(false, "today was not noted at start");

    // A day later by the wall clock; the app's own timers (the setup window among them) are
    // not run, so nothing but the main window below brings a window up.
    rt.manualClock().setNow(rt.manualClock().now() + 86'400);
    QApplication::processEvents();
    rt.runUntilIdle();
    if (app.applicationState() == Qt::ApplicationActive) finish(false, "a window came up before the main window");
    if (venue.state.get().takes.at(0).activeDays.size() != 1) finish(false, "a day was noted without an activation");
    Shared::showWindow(AppPage::features(), true);
    for (int i = 0; i < 5 && app.applicationState() != Qt::ApplicationActive; ++i) QApplication::processEvents();
    rt.runUntilIdle();
    if (app.applicationState() != Qt::ApplicationActive) finish(false, "Qt never turned the app active");
    if (venue.state.get().takes.at(0).activeDays.size() != 2)
        finish(false, "the activation did not reach the controller");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    finish(true, "the new day is on the take");
}

} // namespace

TEST(QtActivation, TheAppTurningActiveInQtNotesTheActiveTakesDay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(comeToTheFrontOnANewDay(), ::testing::ExitedWithCode(0), "activation noted");
}
