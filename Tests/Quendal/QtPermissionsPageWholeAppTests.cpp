// The Permissions page of the running app in real Qt windows shows what is so now: a grant
// switched in the simulated Mac's System Settings shows on the page as the person comes back to
// the app (the keys back in the main window, or System Settings closed).

#include "QtPagesFixture.h"

#include "Platform/Permissions/Permissions.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/AppInfo.h"
#include "QuendalKit/Feature.h"

using pagecontrolstest::QtPages;
using namespace shell;
using namespace seams;
namespace q = viewkit::q;

namespace {

// What one card of the Permissions page shows: the status its icon says and its button.
struct PermissionCard {
    std::string status, button;
};

PermissionCard permissionCard(QtPages& t, const std::string& title) {
    PermissionCard shown;
    for (const viewkit::Node* n = t.node(q::text(title)); n; n = n->parent) {
        for (const char* word : {"Allowed", "Not allowed", "Not asked yet", "Not known"})
            if (shelltest::nodeUnder(*n, q::label(word))) shown.status = word;
        if (shown.status.empty()) continue;
        for (const char* b : {"Resume…", "Repair…", "Set up…"})
            if (shelltest::nodeUnder(*n, q::button(b))) shown.button = b;
        return shown;
    }
    return shown;
}

// The keys go to a window, as a person's click in it gives them.
void giveKeysTo(ShellWindow* window, QtPages& t) {
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<viewkitqt::QtHost*>(&window->presenter());
    ASSERT_NE(host, nullptr);
    QWidget* top = host->container()->window();
    top->activateWindow();
    top->windowHandle()->requestActivate();
    t.settle();
}

} // namespace

// Remapping needs Accessibility, which is off. The remap page's "Open pane" opens System
// Settings; on the Permissions page the card says "Not allowed". Switched on in System
// Settings, the card says "Allowed" once the keys are back in the main window; switched off
// there again and System Settings closed, it says "Not allowed" again.
TEST_F(QtPages, ThePermissionsPageReadsTheGrantsAgainComingBackFromSystemSettings) {
    using platform::permissions::Grant;
    using platform::permissions::GrantState;
    start();
    for (auto f : quendalkit::allFeatures) Shared::features().setEnabled(f, f == quendalkit::Feature::remap);
    auto& grants = *Shared::demoMac().permissions;
    grants.set(Grant::accessibility, GrantState::denied);
    auto& input = Shared::input();
    ASSERT_TRUE(until([&] { return input.status.get() == input::InputController::Status::needsAccessibility; }));
    show(AppPage::remap());
    click(widget(q::link("Open pane")));
    settle();
    ShellWindow* settings = Shared::systemSettingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(Shared::systemSettings()->paneTitle(), "Privacy & Security › Accessibility");

    show(AppPage::permissions());
    rt.advance(runtime::seconds(2));
    settle();
    EXPECT_EQ(permissionCard(*this, "Accessibility").status, "Not allowed");
    EXPECT_EQ(permissionCard(*this, "Accessibility").button, "Set up…");

    giveKeysTo(settings, *this);
    click(widgetIn(settings, q::label(seams::AppInfo::name)));
    settle();
    ASSERT_EQ(grants.state(Grant::accessibility), GrantState::granted);
    giveKeysTo(Shared::window(), *this);
    EXPECT_EQ(permissionCard(*this, "Accessibility").status, "Allowed") << "read again on coming back";
    EXPECT_EQ(permissionCard(*this, "Accessibility").button, "Repair…");

    giveKeysTo(settings, *this);
    click(widgetIn(settings, q::label(seams::AppInfo::name)));
    settle();
    ASSERT_EQ(grants.state(Grant::accessibility), GrantState::denied);
    auto* host = dynamic_cast<viewkitqt::QtHost*>(&settings->presenter());
    ASSERT_NE(host, nullptr);
    host->container()->window()->close(); // its close control
    settle();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(permissionCard(*this, "Accessibility").status, "Not allowed") << "read again as System Settings closed";
    EXPECT_EQ(permissionCard(*this, "Accessibility").button, "Set up…");
}

// "Run optional checks" on the Permissions page, the external monitor plugged in: the display
// works. Unplugged on the desk, and with the audio's finding one the check after an update left
// ("heard sound before", which checked nothing), the next run by hand checks both again: the
// display no longer works, and the audio line says what this run found.
TEST_F(QtPages, OptionalChecksRunByHandCheckAgainTheDisplayAndWhatAnUpdateCheckLeft) {
    using platform::permissions::Grant;
    using platform::permissions::GrantState;
    start();
    Shared::demoMac().permissions->set(Grant::systemAudioRecording, GrantState::granted);
    for (auto f : quendalkit::allFeatures)
        Shared::features().setEnabled(f, f == quendalkit::Feature::display || f == quendalkit::Feature::audio);
    auto& setup = Shared::setupController();
    const std::string answered = "The external display answered a brightness read.";
    const std::string heardBefore = "The equalizer has heard sound before.";
    auto runChecks = [&] {
        show(AppPage::permissions());
        click(widget(q::button("Run optional checks")));
        ASSERT_TRUE(until([&] { return setup.tasteStarted() && !setup.checking(); }, 20));
        settle();
    };
    runChecks();
    EXPECT_NE(node(q::text(answered)), nullptr);
    click(widget(q::button("Continue")));
    settle();

    auto progress = setup.progress();
    progress.findings[quendalkit::Feature::audio] = {quendalkit::TasteResult::works, {}, heardBefore};
    setup.setProgress(progress);
    Shared::showDesk();
    click(widgetIn(Shared::desk(), q::label("Unplug Strandvik 27Q")));
    rt.advance(runtime::seconds(3));
    settle();

    runChecks();
    EXPECT_EQ(node(q::text(answered)), nullptr) << "no fresh works for a display that is gone";
    EXPECT_NE(node(q::text("No external display answered a brightness read.")), nullptr);
    EXPECT_EQ(node(q::text(heardBefore)), nullptr) << "a finding that checked nothing is checked";
    EXPECT_NE(setup.progress().findings.at(quendalkit::Feature::display).result, quendalkit::TasteResult::works);
}
