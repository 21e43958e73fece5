// The take flow in the whole app offscreen: a shared-setup file opened with the app shows its
// take over the page of the main window and of the drawer; a click in the main window moves
// the session on; every step, light and dark, is drawn with the tour (Tests/Quendal/tour), and
// any problem a window reports fails it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "../QuendalKit/SharedSetup/SetupTrees.h"
#include "../ViewKitQt/QtTestApp.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "Runtime/TestRuntime.h"
#include "ShellSetup.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtStyle.h"

using namespace shell;

namespace {

using Stage = vennickapp::TakeSession::Stage;

support::JSONValue tourSetup() {
    auto root = tree(R"({"formatVersion": 1, "title": "Evening desk", "line": "Calm windows and a long clipboard",
                         "parts": ["windows", "clipboard"], "gear": [],
                         "requirements": {"plugins": [], "minMacOS": null, "permissions": []}})");
    support::JSONObject settings;
    settings.set("windows", tree(kSoundWindows));
    settings.set("clipboard", tree(kSoundClipboard));
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

const viewkit::Node* nodeIn(viewkitqt::QtHost& host, const viewkit::Query& q) {
    const viewkit::Node* root = host.host().root();
    return root ? qttest::findNode(*root, q) : nullptr;
}

}  // namespace

TEST(QtTakeFlowTour, AFileTakeShowsOnTheVennickPageInBothWindowsAndAppearances) {
    qttest::app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = shelltest::freshDataDir("quendal-qt-take-tour");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    std::filesystem::create_directories(out);
    Shared::configure(shelltest::demoSetup(&windows, dir));
    Shared::launch();
    rt.advance(runtime::seconds(5));
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            rt.advance(runtime::seconds(0.25));
            QApplication::processEvents();
        }
    };

    auto& venue = Shared::vennick();
    venue.openFileSetup(*quendalkit::SharedSetup::fromJSON(tourSetup()), std::nullopt, "evening.norvane-setup");
    auto session = venue.take.get();
    ASSERT_NE(session, nullptr);
    settle();
    ASSERT_NE(Shared::window(), nullptr);
    EXPECT_EQ(Shared::nav().page(), AppPage::vennick()) << "opening the file brings up the Vennick page";
    auto* host = dynamic_cast<viewkitqt::QtHost*>(&Shared::window()->presenter());
    ASSERT_NE(host, nullptr);
    // The take stands in for the Vennick page, and a real click on it moves it on.
    Shared::nav().setDrawerPage(AppPage::vennick());
    const viewkit::Node* fit = nodeIn(*host, viewkit::q::button("Fit to my gear"));
    ASSERT_NE(fit, nullptr);
    QWidget* button = host->widgetFor(fit->id);
    ASSERT_NE(button, nullptr);
    QWidget* top = button->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
    settle();
    EXPECT_EQ(session->stage.get(), Stage::match());

    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        windows.setColorScheme(scheme);
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        const std::pair<Stage, const char*> stages[] = {
            {Stage::detail(), "detail"}, {Stage::match(), "match"},          {Stage::review(), "review"},
            {Stage::partPicker(), "part"}, {Stage::failed(std::string(vennickapp::TakeSession::breaksLimits)), "failed"},
        };
        for (const auto& [stage, name] : stages) {
            SCOPED_TRACE(std::string(name) + " " + look);
            session->stage.set(stage);
            Shared::showWindow(std::nullopt, true);
            settle();
            std::string error;
            EXPECT_TRUE(Shared::window()->renderToPNG((out / ("main-take-" + std::string(name) + "-" + look + ".png")).string(), &error)) << error;
            for (const auto& p : Shared::window()->problems()) ADD_FAILURE() << "main window: " << p;
            Shared::openDrawer();
            settle();
            ASSERT_NE(Shared::drawer(), nullptr);
            EXPECT_TRUE(Shared::drawer()->renderToPNG((out / ("drawer-take-" + std::string(name) + "-" + look + ".png")).string(), &error)) << error;
            for (const auto& p : Shared::drawer()->problems()) ADD_FAILURE() << "drawer: " << p;
            Shared::closeDrawer();
        }
    }
    // Closing the take shows the shelf again.
    venue.take.set(nullptr);
    settle();
    EXPECT_EQ(nodeIn(*host, viewkit::q::button("Fit to my gear")), nullptr);
    EXPECT_NE(nodeIn(*host, viewkit::q::button("My shared setups")), nullptr);
    viewkitqt::applyAppearance(viewkit::ColorScheme::light);
    Shared::quit();
    std::filesystem::remove_all(dir);
}
