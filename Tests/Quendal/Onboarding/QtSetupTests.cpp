// The setup window in real Qt widgets, offscreen: a first run driven with mouse clicks (the
// scan, a recipe switch, the apply, the skip dialog's buttons, the drawer card's button), each
// grant through the assistant and this app's switch in the simulated System Settings, the
// renewal after an update by clicks, and every step, the renewal, the drawer card and the
// assistant drawn to PNG in both appearances with the tour (Tests/Quendal/tour).

#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"
#include "../../ViewKitQt/QtWindowSteps.h"
#include "../ShellSetup.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <filesystem>

#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/MainBundle.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/SetupView.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Dump.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/QtWindow.h"

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
namespace q = viewkit::q;

namespace {

void findSetupNodes(const viewkit::Node& n, const viewkit::Query& query, std::vector<const viewkit::Node*>& out) {
    if (query.matches(n)) out.push_back(&n);
    n.forEachChild([&](const viewkit::Node& c) { findSetupNodes(c, query, out); });
}

const viewkit::Node* findSetupNode(const viewkit::Node& n, const viewkit::Query& query) {
    if (query.matches(n)) return &n;
    const viewkit::Node* hit = nullptr;
    n.forEachChild([&](const viewkit::Node& c) {
        if (!hit) hit = findSetupNode(c, query);
    });
    return hit;
}

// The app on the demo desk in Qt widgets, from an empty data folder.
struct SetupApp {
    bool qt = (qttest::app(), true);
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    std::filesystem::path dir;

    explicit SetupApp(const std::string& name, bool firstRun = true) {
        dir = shelltest::freshDataDir("quendal-qt-setup-" + name);
        configure(firstRun);
    }
    // Each run of the app on the same defaults, as one user's Mac keeps them.
    std::shared_ptr<platform::defaults::UserDefaults> defaults;
    // The app's bundle the next run is (a newer build after an update).
    platform::system::MainBundle bundle = platform::system::MainBundle::built();
    void configure(bool firstRun) {
        auto setup = shelltest::demoSetup(&windows, dir);
        setup.bundle = bundle;
        if (defaults) setup.defaults = defaults;
        defaults = setup.defaults;
        if (firstRun) std::filesystem::remove(dir / "onboarding.json");
        Shared::configure(std::move(setup));
    }
    ~SetupApp() {
        Shared::quit();
        settle();
        Shared::reset();
        rt.advance(runtime::seconds(5));
        viewkitqt::applyAppearance(viewkit::ColorScheme::light);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    viewkitqt::QtHost* hostOf(ShellWindow* w) {
        return w ? dynamic_cast<viewkitqt::QtHost*>(&w->presenter()) : nullptr;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            for (ShellWindow* w : {Shared::window(), Shared::drawer()})
                if (auto* h = hostOf(w)) qttest::settleInRound(*h, i);
            QApplication::processEvents();
        }
    }
    QWidget* widget(ShellWindow* w, const viewkit::Query& query) {
        settle();
        auto* h = hostOf(w);
        if (!h || !h->host().root()) return nullptr;
        const viewkit::Node* n = findSetupNode(*h->host().root(), query);
        return n ? h->widgetFor(n->id) : nullptr;
    }
    // Every widget for `query`, in the order shown.
    std::vector<QWidget*> widgets(ShellWindow* w, const viewkit::Query& query) {
        settle();
        std::vector<QWidget*> out;
        auto* h = hostOf(w);
        if (!h || !h->host().root()) return out;
        std::vector<const viewkit::Node*> nodes;
        findSetupNodes(*h->host().root(), query, nodes);
        for (const auto* n : nodes) out.push_back(h->widgetFor(n->id));
        return out;
    }
    // A click where a person clicks: at the widget's centre (a switch at its right end), after
    // scrolling it into view.
    void click(QWidget* target, bool atRightEnd = false) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isEnabled());
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(target);
        QApplication::processEvents();
        QWidget* top = target->window();
        const QPoint at = atRightEnd ? QPoint(target->width() - 10, target->height() / 2) : target->rect().center();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, at));
        settle();
    }
    // The permission assistant: the window titled like the app that is neither the main
    // window nor the drawer.
    ShellWindow* guide() {
        settle();
        ShellWindow* hit = nullptr;
        for (ShellWindow* w : windows.windowsTitled(GrantGuide::title))
            if (w != Shared::window() && w != Shared::drawer() && w->isVisible()) hit = w;
        return hit;
    }
    // What a window shows, for failure messages.
    std::string shown(ShellWindow* w) {
        auto* h = hostOf(w);
        return h && h->host().root() ? viewkit::plainText(*h->host().root()) : std::string("(no window)");
    }
    // Flips this app's switch on the simulated System Settings pane, with a click.
    void flipSettingsSwitch() {
        ShellWindow* settings = Shared::systemSettingsWindow();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->isVisible());
        click(widget(settings, q::role(viewkit::Role::toggle)), true);
    }
    QMessageBox* dialog() {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    void clickDialogButton(const std::string& title) {
        QMessageBox* box = dialog();
        ASSERT_NE(box, nullptr);
        QPushButton* hit = nullptr;
        for (auto* b : box->findChildren<QPushButton*>())
            if (b->text().toStdString() == title) hit = b;
        ASSERT_NE(hit, nullptr) << title;
        QTest::mouseClick(hit, Qt::LeftButton);
        settle();
    }
};

} // namespace

TEST(QtSetupWindow, AFirstRunTakesRealClicksThroughTheStepsTheSkipDialogAndTheDrawerCard) {
    SetupApp a("clicks");
    ASSERT_TRUE(Shared::launch());
    a.rt.advance(runtime::seconds(0.81));
    a.settle();
    ASSERT_NE(Shared::window(), nullptr);
    auto& setup = Shared::setupController();

    a.click(a.widget(Shared::window(), q::button("Scan my setup")));
    a.rt.advance(runtime::seconds(5));
    a.settle();
    ASSERT_TRUE(setup.progress().scan);
    a.click(a.widget(Shared::window(), q::button("See the proposed setup")));
    EXPECT_EQ(setup.step(), SetupStep::recipe);
    // The clipboard line starts off; a click on its switch turns it on.
    EXPECT_FALSE(setup.progress().accepted.contains("clipboard.history"));
    a.click(a.widget(Shared::window(), q::role(viewkit::Role::toggle)), true);
    const auto firstOn = setup.progress().accepted.contains("windows.layouts");
    EXPECT_FALSE(firstOn) << "the first line's switch went off";
    a.click(a.widget(Shared::window(), q::button("Apply Desk and continue")));
    ASSERT_EQ(setup.step(), SetupStep::permissions);
    const auto due = setup.currentGrant();
    ASSERT_TRUE(due);

    // The skip dialog: "Go back" keeps the grant due; the park button skips it.
    a.click(a.widget(Shared::window(), q::button("Not now")));
    ASSERT_NE(a.dialog(), nullptr);
    a.clickDialogButton("Go back");
    EXPECT_EQ(a.dialog(), nullptr);
    EXPECT_EQ(setup.currentGrant(), due);
    a.click(a.widget(Shared::window(), q::button("Not now")));
    std::string park;
    for (auto* b : a.dialog()->findChildren<QPushButton*>())
        if (b->text().startsWith("Park") || b->text() == "Skip grant") park = b->text().toStdString();
    a.clickDialogButton(park);
    EXPECT_TRUE(setup.progress().skipped.contains(*due));

    // The drawer shows the setup card; its button does the next thing.
    Shared::openDrawer();
    a.settle();
    ASSERT_NE(Shared::drawer(), nullptr);
    const auto next = setup.currentGrant();
    const std::string button = next ? "Set up " + std::string(quendalkit::title(*next)) + "…" : "Continue";
    a.click(a.widget(Shared::drawer(), q::button(button)));
    if (next) {
        ASSERT_TRUE(setup.progress().permissionFlow);
        EXPECT_EQ(setup.progress().permissionFlow->permission, *next);
    } else {
        EXPECT_NE(setup.step(), SetupStep::permissions);
    }
}

namespace {

using shelltest::macGrant;

// Waits, in virtual time, for the assistant's flow to reach its ready card.
bool assistantReady(SetupApp& a) {
    for (int i = 0; i < 12; ++i) {
        const auto& flow = Shared::setupController().progress().permissionFlow;
        if (flow && flow->stage() == quendalkit::PermissionFlow::Stage::ready) return true;
        a.rt.advance(runtime::seconds(1));
        a.settle();
    }
    return false;
}

// One grant through the assistant by clicks: its first button, this app's switch in the
// simulated System Settings (through the card's link when a declined prompt left it off), the
// chime for system audio, then the ready card's button.
void grantThroughTheAssistant(SetupApp& a, Permission p) {
    ShellWindow* guide = a.guide();
    ASSERT_NE(guide, nullptr) << "the assistant window";
    bool pressed = false;
    for (const char* first : {"Open System Settings", "Ask for access", "Continue"})
        if (QWidget* b = a.widget(guide, q::button(first))) {
            a.click(b);
            pressed = true;
            break;
        }
    ASSERT_TRUE(pressed) << a.shown(guide);
    a.rt.advance(runtime::seconds(1));
    a.settle();
    if (p != Permission::micDriver) {
        auto* settings = Shared::systemSettings();
        if (!Shared::systemSettingsWindow() || !Shared::systemSettingsWindow()->isVisible() || !settings ||
            settings->grant() != macGrant(p)) {
            QWidget* link =
                a.widget(guide, q::button("Open " + std::string(quendalkit::title(p)) + " in System Settings"));
            ASSERT_NE(link, nullptr) << a.shown(guide);
            a.click(link);
            settings = Shared::systemSettings();
        }
        ASSERT_NE(settings, nullptr);
        ASSERT_EQ(settings->grant(), macGrant(p)) << settings->paneTitle();
        EXPECT_FALSE(settings->switchOn()) << settings->paneTitle();
        a.flipSettingsSwitch();
        EXPECT_TRUE(settings->switchOn()) << settings->paneTitle();
        a.rt.advance(runtime::seconds(1));
        a.settle();
    }
    if (p == Permission::systemAudio) {
        QWidget* chime = a.widget(a.guide(), q::button("Play test chime"));
        ASSERT_NE(chime, nullptr) << a.shown(a.guide());
        a.click(chime);
        // What the ear hears of the chime through the equalizer.
        Shared::audio().processedPeak = 0.01f;
    }
    ASSERT_TRUE(assistantReady(a)) << a.shown(a.guide());
    QWidget* finish = nullptr;
    for (QWidget* w : {a.widget(a.guide(), q::button("Done")), a.widget(a.guide(), q::containing("Continue to"))})
        if (w && !finish) finish = w;
    ASSERT_NE(finish, nullptr) << a.shown(a.guide());
    a.click(finish);
    a.rt.advance(runtime::seconds(1));
    a.settle();
}

} // namespace

// Each grant of the first run in setup order through the assistant beside the simulated System
// Settings, all by clicks, one skipped through the skip dialog with its features parked.
TEST(QtSetupWindow, EachGrantGoesThroughTheAssistantAndTheSimulatedSystemSettingsByClicks) {
    SetupApp a("grants");
    ASSERT_TRUE(Shared::launch());
    a.rt.advance(runtime::seconds(0.81));
    a.settle();
    auto& setup = Shared::setupController();
    a.click(a.widget(Shared::window(), q::button("Scan my setup")));
    a.rt.advance(runtime::seconds(5));
    a.click(a.widget(Shared::window(), q::button("See the proposed setup")));
    // The Norvane Mic line switched on: its grants and the driver join the list.
    const auto plan = quendalkit::StarterRecipes::plan(*setup.progress().scan, true);
    const auto toggles = a.widgets(Shared::window(), q::role(viewkit::Role::toggle));
    ASSERT_EQ(toggles.size(), plan.lines.size());
    for (std::size_t i = 0; i < plan.lines.size(); ++i)
        if (plan.lines[i].id == "mic.source" && !setup.progress().accepted.contains("mic.source"))
            a.click(toggles[i], true);
    ASSERT_TRUE(setup.progress().accepted.contains("mic.source"));
    a.click(a.widget(Shared::window(), q::button("Apply Desk and continue")));
    ASSERT_EQ(setup.step(), SetupStep::permissions);
    const auto order = setup.grants();
    for (Permission p : {Permission::accessibility, Permission::inputMonitoring, Permission::microphone,
                         Permission::systemAudio, Permission::micDriver})
        EXPECT_TRUE(std::ranges::count(order, p)) << quendalkit::title(p);
    ASSERT_GE(order.size(), 3u);
    const Permission skipped =
        std::ranges::count(order, Permission::inputMonitoring) ? Permission::inputMonitoring : order.back();

    std::vector<Permission> asked;
    for (int guard = 0; guard < 16 && setup.step() == SetupStep::permissions && setup.currentGrant(); ++guard) {
        const Permission p = *setup.currentGrant();
        SCOPED_TRACE(quendalkit::title(p));
        if (asked.empty() || asked.back() != p) asked.push_back(p);
        const auto& flow = setup.progress().permissionFlow;
        const bool inAssistant = flow && flow->permission == p && !flow->suspended && a.guide();
        if (p == skipped) {
            // Put aside in the assistant, then skipped from the setup window.
            if (inAssistant) a.click(a.widget(a.guide(), q::button("Cancel")));
            ASSERT_NE(Shared::window(), nullptr);
            ASSERT_TRUE(Shared::window()->isVisible());
            a.click(a.widget(Shared::window(), q::button("Not now")));
            ASSERT_NE(a.dialog(), nullptr);
            a.clickDialogButton(SetupView(setup).skipLabel(p));
            continue;
        }
        if (!inAssistant) a.click(a.widget(Shared::window(), q::button(SetupView(setup).grantAction(p))));
        grantThroughTheAssistant(a, p);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(asked, order) << "setup order";
    EXPECT_NE(setup.step(), SetupStep::permissions);
    EXPECT_TRUE(setup.progress().skipped.contains(skipped));
    for (Feature f : setup.users(skipped)) EXPECT_TRUE(setup.progress().parked.contains(f)) << quendalkit::id(f);
    for (Permission p : order) {
        if (p != skipped && p != Permission::micDriver) {
            EXPECT_TRUE(setup.isGranted(p)) << quendalkit::title(p);
        }
    }
    EXPECT_EQ(a.guide(), nullptr) << "the assistant is gone";
}

// After an update: Accessibility turned off in the simulated System Settings, a newer build in
// place; the app reopens with Windows and Keys and mouse paused and the renewal shown. Renew,
// the switch on again, and both run again with their engines.
TEST(QtSetupWindow, AfterAnUpdateTheRenewalTakesClicksAndBothFeaturesResume) {
    namespace pm = platform::permissions;
    SetupApp a("renewal", false);
    auto& mac = *Shared::demoMac().permissions;
    mac.set(pm::Grant::accessibility, pm::GrantState::granted);
    mac.set(pm::Grant::inputMonitoring, pm::GrantState::granted);
    ASSERT_TRUE(Shared::launch());
    Shared::features().setEnabled({Feature::windows, Feature::remap});
    a.rt.advance(runtime::seconds(2));
    a.settle();
    auto hotKeys = [] {
        auto keys = std::dynamic_pointer_cast<platform::events::SimulatedHotKeys>(platform::events::hotKeyRegistrar());
        return keys ? keys->registered().size() : 0u;
    };
    ASSERT_TRUE(Shared::featureAllowed(Feature::windows));
    ASSERT_TRUE(Shared::input().isActive());
    // The registrar is the process's: count what the windows engine adds to what is there.
    const auto running = hotKeys();
    ASSERT_GT(running, 0u);

    // Off in System Settings, by a click on the switch.
    Shared::openURL(quendalkit::settingsURL(Permission::accessibility));
    a.flipSettingsSwitch();
    EXPECT_EQ(mac.state(pm::Grant::accessibility), pm::GrantState::denied);
    Shared::quit();
    a.settle();

    a.bundle.version = "9001";
    a.configure(false);
    ASSERT_TRUE(Shared::launch());
    auto& setup = Shared::setupController();
    a.rt.advance(runtime::seconds(8));
    a.settle();
    EXPECT_TRUE(setup.renewalVisible());
    EXPECT_EQ(setup.parkedFeatures(), (std::vector<Feature>{Feature::windows, Feature::remap}));
    EXPECT_FALSE(Shared::input().isActive());
    EXPECT_LT(hotKeys(), running) << "the windows shortcuts are paused";
    ASSERT_NE(Shared::window(), nullptr);
    EXPECT_TRUE(findSetupNode(*a.hostOf(Shared::window())->host().root(), q::text("Paused: Windows, Keys and mouse")))
        << a.shown(Shared::window());

    QWidget* renew = a.widget(Shared::window(), q::button("Renew"));
    if (!renew) renew = a.widget(Shared::window(), q::button("Continue"));
    a.click(renew);
    ASSERT_TRUE(setup.progress().permissionFlow) << a.shown(Shared::window());
    EXPECT_EQ(setup.progress().permissionFlow->permission, Permission::accessibility);
    grantThroughTheAssistant(a, Permission::accessibility);
    if (setup.renewalVisible())
        if (QWidget* more = a.widget(Shared::window(), q::button("Continue"))) a.click(more);
    a.rt.advance(runtime::seconds(20));
    a.settle();
    EXPECT_TRUE(setup.parkedFeatures().empty()) << a.shown(Shared::window());
    EXPECT_TRUE(Shared::featureAllowed(Feature::windows));
    EXPECT_TRUE(Shared::featureAllowed(Feature::remap));
    EXPECT_TRUE(Shared::input().isActive());
    EXPECT_EQ(hotKeys(), running);
    Shared::quit();
    a.settle();
}

// Every step, the renewal, the drawer card and the assistant, light and dark, for a person to
// look at; any problem a window reports fails it.
TEST(QtSetupWindow, TourOfTheStepsTheRenewalTheDrawerCardAndTheAssistant) {
    SetupApp a("tour");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    std::filesystem::create_directories(out);
    ASSERT_TRUE(Shared::launch());
    a.rt.advance(runtime::seconds(1));
    auto& setup = Shared::setupController();
    setup.scanGear();
    a.rt.advance(runtime::seconds(5));
    ASSERT_TRUE(setup.progress().scan);
    const auto scanned = setup.progress();
    Shared::features().setEnabled({Feature::display, Feature::windows, Feature::remap, Feature::audio});

    auto at = [&](SetupStep step, auto&& change) {
        auto p = scanned;
        p.step = step;
        p.selected = {Feature::display, Feature::windows, Feature::remap, Feature::audio};
        p.recipeName = "Desk";
        change(p);
        setup.finishTaste();
        setup.setProgress(p);
    };
    const TasteFinding broken{TasteResult::notWorking,
                              {Permission::accessibility},
                              "Windows could not move a window. Accessibility is off for Norvane."};
    const TasteFinding works{TasteResult::works, {}, "The Strandvik 27Q answered."};
    struct Shot {
        const char* name;
        std::function<void()> set;
    };
    const std::vector<Shot> shots{
        {"gear", [&] { at(SetupStep::gear, [](SetupProgress& p) { p.scan.reset(); }); }},
        {"gear-found", [&] { at(SetupStep::gear, [](SetupProgress&) {}); }},
        {"recipe", [&] { at(SetupStep::recipe, [](SetupProgress&) {}); }},
        {"permissions", [&] { at(SetupStep::permissions, [](SetupProgress&) {}); }},
        {"checks",
         [&] {
             at(SetupStep::taste, [&](SetupProgress& p) {
                 p.findings[Feature::windows] = broken;
                 p.findings[Feature::display] = works;
             });
             setup.showTaste(); // a run going: the feature being tried
         }},
        {"order-up",
         [&] {
             at(SetupStep::orderUp, [&](SetupProgress& p) {
                 p.parked[Feature::remap] = {TasteResult::parked,
                                             {Permission::inputMonitoring},
                                             "Waiting for Input Monitoring. Your settings are kept."};
             });
         }},
        {"renewal",
         [&] {
             at(SetupStep::complete, [&](SetupProgress& p) { p.parked[Feature::windows] = broken; });
             setup.continueParked();
         }},
    };
    // Shown once: showing the window again reads the grants and would send a later step back to
    // the permissions.
    Shared::showWindow(std::nullopt, true);
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        a.windows.setColorScheme(scheme);
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        for (const auto& shot : shots) {
            SCOPED_TRACE(std::string(shot.name) + " " + look);
            shot.set();
            a.settle();
            ASSERT_NE(Shared::window(), nullptr);
            std::string error;
            EXPECT_TRUE(Shared::window()->renderToPNG(
                (out / ("setup-" + std::string(shot.name) + "-" + look + ".png")).string(), &error))
                << error;
            for (const auto& p : Shared::window()->problems()) ADD_FAILURE() << "setup window: " << p;
            Shared::openDrawer();
            a.settle();
            ASSERT_NE(Shared::drawer(), nullptr);
            EXPECT_TRUE(Shared::drawer()->renderToPNG(
                (out / ("drawer-setup-" + std::string(shot.name) + "-" + look + ".png")).string(), &error))
                << error;
            for (const auto& p : Shared::drawer()->problems()) ADD_FAILURE() << "drawer: " << p;
            Shared::closeDrawer();
        }
        // The order-up section's report card.
        SCOPED_TRACE(look);
        at(SetupStep::orderUp, [](SetupProgress&) {});
        // The card stays open for the window's life once asked for (the light pass asked).
        if (QWidget* help = a.widget(Shared::window(), q::button("Help the next person with this gear?")))
            a.click(help);
        EXPECT_NE(a.widget(Shared::window(), q::button("Send report")), nullptr);
        std::string error;
        EXPECT_TRUE(Shared::window()->renderToPNG((out / ("setup-report-" + look + ".png")).string(), &error)) << error;

        // The assistant beside the simulated System Settings.
        at(SetupStep::permissions, [](SetupProgress&) {});
        a.settle();
        const auto due = setup.currentGrant();
        ASSERT_TRUE(due);
        setup.presentPermission(*due, false, true, false);
        a.rt.advance(runtime::seconds(1));
        a.settle();
        QWidget* guide = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Norvane" &&
                (!Shared::window() || !Shared::window()->isVisible() || w->size() != QSize(0, 0)) &&
                w->size().width() <= 420)
                guide = w;
        ASSERT_NE(guide, nullptr) << "the assistant window";
        EXPECT_TRUE(guide->grab().save(QString::fromStdString((out / ("setup-assistant-" + look + ".png")).string())));
        setup.suspendPermissionAssistant(true);
        auto p = setup.progress();
        p.permissionFlow.reset();
        setup.setProgress(p);
        Shared::showWindow(std::nullopt, true);
        a.settle();
    }
}

// Return alone, typed into the setup window and then into the permission assistant, presses each
// step's primary button: the scan, the proposed setup, its apply, the grant's set-up, the
// assistant's first step, its link to System Settings and, the grant given, its ready card.
TEST(QtSetupWindow, ReturnPressesEachStepsPrimaryButton) {
    SetupApp a("return");
    ASSERT_TRUE(Shared::launch());
    a.rt.advance(runtime::seconds(0.81));
    a.settle();
    ASSERT_NE(Shared::window(), nullptr);
    auto& setup = Shared::setupController();
    auto typeReturn = [&](ShellWindow* into) {
        auto* host = a.hostOf(into);
        ASSERT_TRUE(host && host->container());
        QTest::keyClick(host->container()->window()->windowHandle(), Qt::Key_Return);
        a.settle();
    };
    typeReturn(Shared::window());
    a.rt.advance(runtime::seconds(5));
    a.settle();
    ASSERT_TRUE(setup.progress().scan) << "Return scans: " << a.shown(Shared::window());
    typeReturn(Shared::window());
    ASSERT_EQ(setup.step(), SetupStep::recipe) << a.shown(Shared::window());
    typeReturn(Shared::window());
    ASSERT_EQ(setup.step(), SetupStep::permissions) << a.shown(Shared::window());
    const auto due = setup.currentGrant();
    ASSERT_TRUE(due);
    ASSERT_NE(*due, Permission::micDriver);
    typeReturn(Shared::window());
    ShellWindow* guide = a.guide();
    ASSERT_NE(guide, nullptr) << "Return sets the grant up in the assistant: " << a.shown(Shared::window());
    ASSERT_TRUE(setup.progress().permissionFlow);
    EXPECT_EQ(setup.progress().permissionFlow->stage(), quendalkit::PermissionFlow::Stage::prepare);
    typeReturn(guide);
    a.rt.advance(runtime::seconds(1));
    a.settle();
    EXPECT_NE(setup.progress().permissionFlow->stage(), quendalkit::PermissionFlow::Stage::prepare)
        << "Return goes on from the assistant's first step: " << a.shown(guide);
    if (Shared::systemSettingsWindow() && Shared::systemSettingsWindow()->isVisible())
        Shared::systemSettingsWindow()->hide();
    a.settle();
    typeReturn(guide);
    ASSERT_TRUE(Shared::systemSettingsWindow() && Shared::systemSettingsWindow()->isVisible())
        << "Return follows the link to System Settings: " << a.shown(guide);
    a.flipSettingsSwitch();
    ASSERT_TRUE(assistantReady(a)) << a.shown(a.guide());
    typeReturn(a.guide());
    a.rt.advance(runtime::seconds(1));
    a.settle();
    const auto& flow = setup.progress().permissionFlow;
    EXPECT_TRUE(!flow || flow->permission != *due) << "Return on the ready card: " << a.shown(a.guide());
    EXPECT_TRUE(setup.isGranted(*due));
}
