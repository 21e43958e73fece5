// The optional Windows check on the shell's own Qt windows, where the app stands in for a window
// manager and where one runs: the check, started by a click on the Permissions page, moves the
// main window through the simulated Mac's accessibility interface, reads the move and puts the
// window back where it was, at its size; a frame read there and written back changes nothing.
#include "QtPagesFixture.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Onboarding/SetupController.h"
#include "ViewKitQt/WindowManagerStandIn.h"
#include "WindowCore/AXWindow.h"

namespace {

using namespace pagecontrolstest;

// true: no window manager runs and the app stands in for one.
struct WindowsCheck : QtPages, ::testing::WithParamInterface<bool> {
    WindowsCheck() { viewkitqt::setWindowManagerRunsForTesting(!GetParam()); }
    ~WindowsCheck() override { viewkitqt::setWindowManagerRunsForTesting(std::nullopt); }

    // The app's focused window as another app reaches it.
    static std::optional<windowcore::AXWindow> focusedOwnWindow() {
        platform::workspace::RunningApp self;
        self.pid = Shared::demoMac().workspace->ownPID();
        return windowcore::AXWindow::focused(self, Shared::demoMac().windowServer);
    }
};

std::string describe(const viewkit::Rect& r) {
    return "(" + std::to_string(r.minX()) + "," + std::to_string(r.minY()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
}

} // namespace

TEST_P(WindowsCheck, TheCheckMovesTheMainWindowAndPutsItBackAsItWas) {
    start();
    Shared::demoMac().permissions->set(platform::permissions::Grant::accessibility,
                                       platform::permissions::GrantState::granted);
    Shared::features().setEnabled(quendalkit::Feature::windows, true);
    rt.advance(runtime::seconds(1));
    show(AppPage::permissions());
    // The desk beside it, as a person has it open.
    Shared::showDesk();
    settle();
    ShellWindow* main = Shared::window();
    const viewkit::Rect before = main->frame();

    // Read and written back through the accessibility interface, twice: nothing changes.
    const auto own = focusedOwnWindow();
    ASSERT_TRUE(own) << "the main window is the app's focused window";
    const auto read = own->frame();
    ASSERT_TRUE(read);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(own->setFrame(*read));
        settle();
        EXPECT_EQ(main->frame(), before) << describe(main->frame()) << " after writing back what was read";
    }
    EXPECT_EQ(own->frame(), read);

    QWidget* run = widget(q::button("Run optional checks"));
    ASSERT_NE(run, nullptr);
    click(run);
    auto& setup = Shared::setupController();
    ASSERT_TRUE(until(
        [&] { return !setup.checking() && setup.progress().findings.contains(quendalkit::Feature::windows); }, 30));
    const auto& finding = setup.progress().findings.at(quendalkit::Feature::windows);
    EXPECT_EQ(finding.result, quendalkit::TasteResult::works) << finding.detail;
    EXPECT_EQ(finding.detail, "Norvane moved this window and put it back.");
    EXPECT_NE(node(q::text("Norvane moved this window and put it back.")), nullptr) << "the page says so";
    EXPECT_EQ(main->frame(), before) << describe(main->frame()) << " after the check";
    EXPECT_TRUE(main->isVisible());
}

INSTANTIATE_TEST_SUITE_P(ShellWindows, WindowsCheck, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "StandingInForAWindowManager" : "UnderAWindowManager";
});
