// The assistant window in real Qt widgets: a real click on the card's primary button moves the
// flow on and opens System Settings, and the window's close button puts the flow aside.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "../../ViewKitQt/QtTestApp.h"
#include "../ShellFixture.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Shell/GrantGuide.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/SetupController.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"

using namespace shell;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
namespace q = viewkit::q;

namespace {

struct DeniedGrants final : quendalkit::PermissionChecking {
    PermissionStatus status(Permission) const override { return PermissionStatus::denied; }
};

struct QtGuide : shelltest::ShellFixture {
    QtWindowSystem qtWindows{nullptr};
    std::shared_ptr<SetupController> setup;
    std::shared_ptr<GrantGuide> guide;
    std::vector<std::string> opened;

    QtGuide() { qttest::app(); }
    ~QtGuide() override {
        guide.reset();
        setup.reset();
    }
    void make() {
        configure({}, false);
        auto s = SetupController::appServices();
        s.checker = std::make_shared<DeniedGrants>();
        s.shell.showWindow = [](std::optional<AppPage>, bool) {};
        s.shell.endPermissionGuide = [](bool) {};
        s.places.openURL = [this](const std::string& url) { opened.push_back(url); };
        s.places.prompt = [](Permission) {};
        s.guide.show = [this] { if (guide) guide->show(); };
        s.guide.stop = [this] { if (guide) guide->stop(); };
        s.guide.placeBesideSettingsOnce = [this] { if (guide) guide->placeBesideSettingsOnce(); };
        setup = SetupController::make(std::move(s));
        GrantGuide::Services g;
        g.makeWindow = [this](WindowRequest r) { return qtWindows.makeWindow(std::move(r)); };
        g.beginGuide = [] { return std::optional<viewkit::Rect>{}; };
        g.visibleFrame = [this](viewkit::Point p) { return qtWindows.visibleFrame(p); };
        guide = GrantGuide::make(setup, std::move(g));
        setup->presentPermission(Permission::accessibility, false, true, true);
        settle();
    }
    viewkitqt::QtHost& host() { return dynamic_cast<viewkitqt::QtHost&>(guide->window()->presenter()); }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            if (guide->window()) host().settle();
            QApplication::processEvents();
        }
    }
    QWidget* widgetFor(const viewkit::Query& query) {
        const viewkit::Node* root = host().host().root();
        const viewkit::Node* n = root ? qttest::findNode(*root, query) : nullptr;
        return n ? host().widgetFor(n->id) : nullptr;
    }
};

}  // namespace

TEST_F(QtGuide, ARealClickOnTheCardMovesTheFlowOnAndTheCloseButtonPutsItAside) {
    make();
    ASSERT_TRUE(guide->shown());
    QWidget* button = widgetFor(q::button("Open System Settings"));
    ASSERT_NE(button, nullptr);
    QWidget* top = button->window();
    QPointer<QWidget> window = top;
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->windowTitle().toStdString(), "Norvane");
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
    settle();
    rt.advance(runtime::seconds(2));
    settle();
    ASSERT_TRUE(setup->progress().permissionFlow);
    EXPECT_NE(setup->progress().permissionFlow->stage(), quendalkit::PermissionFlow::Stage::prepare) << "the click moved the flow on";
    EXPECT_EQ(opened, std::vector<std::string>{quendalkit::settingsURL(Permission::accessibility)});

    // The title bar's close button: the window asks the controller, which puts the flow aside.
    ASSERT_TRUE(guide->shown());
    ASSERT_FALSE(window.isNull());
    window->close();
    settle();
    EXPECT_FALSE(guide->shown());
    EXPECT_TRUE(setup->progress().permissionFlow->suspended);
}

// Drawn light and dark to the folder QUENDAL_ONBOARDING_SNAPSHOTS names, to look at: the card
// at its first stage and the simulated System Settings on the same grant's pane.
TEST_F(QtGuide, DrawsTheAssistantAndSystemSettingsWhenAsked) {
    const char* folder = std::getenv("QUENDAL_ONBOARDING_SNAPSHOTS");
    if (!folder) GTEST_SKIP() << "QUENDAL_ONBOARDING_SNAPSHOTS not set";
    make();
    ASSERT_TRUE(guide->shown());
    auto permissions = platform::permissions::SimulatedPermissions::make();
    auto settings = desk::SimulatedSystemSettings::make(permissions);
    settings->open(quendalkit::settingsURL(Permission::accessibility));
    auto pane = qtWindows.makeWindow(desk::systemSettingsRequest(settings));
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string suffix = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        qtWindows.setColorScheme(scheme);
        settle();
        std::string error;
        EXPECT_TRUE(guide->window()->renderToPNG(std::string(folder) + "/assistant-prepare-" + suffix + ".png", &error)) << error;
        EXPECT_TRUE(pane->renderToPNG(std::string(folder) + "/system-settings-" + suffix + ".png", &error)) << error;
    }
}
