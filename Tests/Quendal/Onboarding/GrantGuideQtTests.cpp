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
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/PermissionAssistantCard.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/QtWindow.h"

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
namespace q = viewkit::q;

namespace {

// With every permission denied, no status read can complete the flow, so the stages seen in the
// test come from the click and the close button.
struct DeniedGrants final : quendalkit::PermissionChecking {
    PermissionStatus status(Permission) const override { return PermissionStatus::denied; }
};

// Joins a real SetupController and a real GrantGuide to Qt windows. The services that would reach
// the shell's windows, open a link or prompt are replaced by empty or recording functions.
struct QtGuide : shelltest::ShellFixture {
    QtWindowSystem qtWindows{nullptr};
    std::shared_ptr<SetupController> setup;
    std::shared_ptr<GrantGuide> guide;
    std::vector<std::string> opened;

    // Qt needs its application object before a widget is created; the first window comes later, in
    // make().
    QtGuide() { qttest::app(); }
    ~QtGuide() override {
        // The guide goes before the controller it was made with, and both go while the window
        // system and the base fixture still exist.
        guide.reset();
        setup.reset();
    }
    // Controller and guide need each other, so the order matters: the controller is made first
    // with callbacks that look up the guide member when called, then the guide is made with the
    // controller, and only then is a permission presented, which opens the window through those
    // callbacks.
    void make() {
        configure({}, false);
        auto s = wiring::setupServices(*shellRun);
        s.checker = std::make_shared<DeniedGrants>();
        s.shell.showWindow = [](std::optional<AppPage>, bool) {};
        s.shell.endPermissionGuide = [](bool) {};
        s.places.openURL = [this](const std::string& url) { opened.push_back(url); };
        s.places.prompt = [](Permission) {};
        // The check covers the time before the guide is made and after the destructor has reset
        // it. Capturing the fixture instead of the shared_ptr also keeps the controller from
        // owning the guide.
        s.guide.show = [this] {
            if (guide) guide->show();
        };
        s.guide.stop = [this] {
            if (guide) guide->stop();
        };
        s.guide.placeBesideSettingsOnce = [this] {
            if (guide) guide->placeBesideSettingsOnce();
        };
        setup = SetupController::make(std::move(s));
        GrantGuide::Services g;
        g.makeWindow = [this](WindowRequest r) { return qtWindows.makeWindow(std::move(r)); };
        // No rectangle to take over: the guide has no earlier window to stand in for.
        g.beginGuide = [] { return std::optional<viewkit::Rect>{}; };
        g.visibleFrame = [this](viewkit::Point p) { return qtWindows.visibleFrame(p); };
        guide = GrantGuide::make(setup, std::move(g));
        setup->presentPermission(Permission::accessibility, false, true, true);
        settle();
    }
    // Needs an open window, since window() is dereferenced unchecked. The cast to a reference
    // throws if the presenter isn't a Qt host.
    viewkitqt::QtHost& host() { return dynamic_cast<viewkitqt::QtHost&>(guide->window()->presenter()); }
    // Runtime tasks, view layout and Qt events can each cause work for the others, so the three
    // are run in turn, three times over. The window is looked up again on each pass because a
    // runtime task may have closed it.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            if (guide->window()) host().settle();
            QApplication::processEvents();
        }
    }
    // Finds the node in the view tree first, then the widget that the host keeps for its id; null
    // when there is no root, no match or no widget.
    QWidget* widgetFor(const viewkit::Query& query) {
        const viewkit::Node* root = host().host().root();
        const viewkit::Node* n = root ? qttest::findNode(*root, query) : nullptr;
        return n ? host().widgetFor(n->id) : nullptr;
    }
};

} // namespace

TEST_F(QtGuide, ARealClickOnTheCardMovesTheFlowOnAndTheCloseButtonPutsItAside) {
    make();
    ASSERT_TRUE(guide->shown());
    QWidget* button = widgetFor(q::button("Open System Settings"));
    ASSERT_NE(button, nullptr);
    QWidget* top = button->window();
    // A QPointer turns null when its widget is destroyed, so the check before close() can't pass
    // on a window that was replaced in the meantime.
    QPointer<QWidget> window = top;
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->windowTitle().toStdString(), "Norvane");
    // The click goes to the native window at the button's centre in window coordinates, so Qt has
    // to find the widget under the pointer itself. Calling the button directly would miss
    // something lying over it.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
    settle();
    // Virtual time, so that delayed steps of the flow and the guide's polling run before the stage
    // is checked.
    rt.advance(runtime::seconds(2));
    settle();
    ASSERT_TRUE(setup->progress().permissionFlow);
    EXPECT_NE(setup->progress().permissionFlow->stage(), quendalkit::PermissionFlow::Stage::prepare)
        << "the click moved the flow on";
    // Comparing the whole list also proves that the link was opened once and no other with it.
    EXPECT_EQ(opened, std::vector<std::string>{quendalkit::settingsURL(Permission::accessibility)});

    // The title bar's close button: the window asks the controller, which puts the flow aside.
    ASSERT_TRUE(guide->shown());
    ASSERT_FALSE(window.isNull());
    window->close();
    settle();
    EXPECT_FALSE(guide->shown());
    // The flow still exists after closing; it is marked suspended, not dropped.
    EXPECT_TRUE(setup->progress().permissionFlow->suspended);
}

// Drawn light and dark to the folder QUENDAL_ONBOARDING_SNAPSHOTS names, to look at: the card
// at its first stage and the simulated System Settings on the same grant's pane.
TEST_F(QtGuide, DrawsTheAssistantAndSystemSettingsWhenAsked) {
    const char* folder = std::getenv("QUENDAL_ONBOARDING_SNAPSHOTS");
    // Skips before make(), so an ordinary run opens no window here.
    if (!folder) GTEST_SKIP() << "QUENDAL_ONBOARDING_SNAPSHOTS not set";
    make();
    ASSERT_TRUE(guide->shown());
    auto permissions = platform::permissions::SimulatedPermissions::make();
    auto settings = desk::SimulatedSystemSettings::make(permissions);
    // The same address the card's button opens, so both pictures show the same grant.
    settings->open(quendalkit::settingsURL(Permission::accessibility));
    auto pane = qtWindows.makeWindow(desk::systemSettingsRequest(settings));
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string suffix = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        qtWindows.setColorScheme(scheme);
        // The new colours need a layout and an event pass before the windows are rendered.
        settle();
        std::string error;
        EXPECT_TRUE(guide->window()->renderToPNG(std::string(folder) + "/assistant-prepare-" + suffix + ".png", &error))
            << error;
        EXPECT_TRUE(pane->renderToPNG(std::string(folder) + "/system-settings-" + suffix + ".png", &error)) << error;
    }
}

// Every stage of the card, light and dark, each in a window of the card's own height, to the
// same folder.
TEST_F(QtGuide, DrawsEveryStageOfTheCardWhenAsked) {
    const char* folder = std::getenv("QUENDAL_ONBOARDING_SNAPSHOTS");
    if (!folder) GTEST_SKIP() << "QUENDAL_ONBOARDING_SNAPSHOTS not set";
    using Stage = quendalkit::PermissionFlow::Stage;
    // Brings a flow to a stage through its own transitions instead of setting the stage: working
    // takes begin(), waiting adds wait(), and checkAudio or ready adds needsAudioCheck() or
    // finish() after that. The permission's state is set separately, which allows pairs such as
    // waiting with the grant already given.
    auto at = [](Permission p, Stage stage, PermissionStatus state, bool repair = false) {
        PermissionAssistantCard::Inputs in;
        quendalkit::PermissionFlow f(p, repair, true);
        if (stage != Stage::prepare) f.begin();
        if (stage == Stage::waiting || stage == Stage::checkAudio || stage == Stage::ready) f.wait();
        if (stage == Stage::checkAudio) f.needsAudioCheck();
        if (stage == Stage::ready) f.finish();
        in.flow = f;
        in.state = state;
        return in;
    };
    struct Shot {
        const char* name;
        PermissionAssistantCard::Inputs in;
    };
    // The lines below adjust entries by index, so a shot inserted anywhere but at the end shifts
    // them: 1 is prepare-repair, 3 waiting, 4 waiting-restart, 8 listening and 9 ready.
    std::vector<Shot> shots{
        {"prepare", at(Permission::accessibility, Stage::prepare, PermissionStatus::denied)},
        {"prepare-repair", at(Permission::inputMonitoring, Stage::prepare, PermissionStatus::granted, true)},
        {"working", at(Permission::accessibility, Stage::working, PermissionStatus::denied)},
        {"waiting", at(Permission::accessibility, Stage::waiting, PermissionStatus::denied)},
        {"waiting-restart", at(Permission::inputMonitoring, Stage::waiting, PermissionStatus::granted)},
        {"waiting-audio", at(Permission::systemAudio, Stage::waiting, PermissionStatus::unknown)},
        {"waiting-driver", at(Permission::micDriver, Stage::waiting, PermissionStatus::denied)},
        {"check-audio", at(Permission::systemAudio, Stage::checkAudio, PermissionStatus::granted)},
        {"listening", at(Permission::systemAudio, Stage::checkAudio, PermissionStatus::granted)},
        {"ready", at(Permission::accessibility, Stage::ready, PermissionStatus::granted)},
    };
    shots[1].in.canRepair = true;
    shots[3].in.canRepair = true;
    shots[3].in.note = "System Settings didn’t open. Try the link below.";
    shots[4].in.needsRestart = true;
    // The only difference between listening and check-audio, which start from equal inputs.
    shots[8].in.audioCheckRunning = true;
    shots[9].in.nextGrant = Permission::inputMonitoring;
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string suffix = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        // These windows are built directly and not through qtWindows, so the appearance is applied
        // here and the scheme is set on each window.
        viewkitqt::applyAppearance(scheme);
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            viewkitqt::QtWindow window(GrantGuide::title, GrantGuide::initialSize);
            window.setColorScheme(scheme);
            // Empty actions are enough, as the card is drawn and never pressed.
            window.host().setRoot(viewkit::make<PermissionAssistantCard>(shot.in, PermissionAssistantCard::Actions{}));
            window.show(false);
            window.host().settle();
            // The ideal height is asked for at the fixed width after a first layout. The resize
            // then needs its events delivered and a second layout, or the picture could show the
            // card at its old height.
            const viewkit::Size ideal = window.host().idealSize(GrantGuide::initialSize.width);
            window.resize({GrantGuide::initialSize.width, ideal.height});
            QApplication::processEvents();
            window.host().settle();
            std::string error;
            EXPECT_TRUE(window.renderToPNG(std::string(folder) + "/card-" + shot.name + "-" + suffix + ".png", &error))
                << error;
        }
    }
}
