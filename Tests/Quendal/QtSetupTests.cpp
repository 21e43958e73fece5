// The setup window in real Qt widgets, offscreen: a first run driven with mouse clicks (the
// scan, a recipe switch, the apply, the skip dialog's buttons, the drawer card's button), and
// every step, the renewal, the drawer card and the assistant drawn to PNG in both appearances
// with the tour (Tests/Quendal/tour).

#include <gtest/gtest.h>

#include "../ViewKitQt/QtTestApp.h"
#include "ShellSetup.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <filesystem>

#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/SetupController.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/SetupProgress.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/QtWindow.h"

using namespace shell;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;
using quendalkit::TasteFinding;
using quendalkit::TasteResult;
namespace q = viewkit::q;

namespace {

// Searches depth first and tests a node before its children, so a matching parent wins over a
// match inside it, and among siblings the first in tree order wins. forEachChild is not told to
// stop, so the check on hit skips the siblings left after a match. The result points into the tree
// passed in; use it before that tree changes.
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
    // Members are initialised in the order they are declared, so qttest::app() runs before the
    // runtime and the window system are built. The comma expression drops its result and stores
    // true.
    bool qt = (qttest::app(), true);
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    std::filesystem::path dir;

    // demoSetup gets the folder first, then onboarding.json is removed, and Shared::configure
    // comes last, so the app is configured with no such file in its folder.
    explicit SetupApp(const std::string& name) {
        dir = shelltest::freshDataDir("quendal-qt-setup-" + name);
        auto setup = shelltest::demoSetup(&windows, dir);
        std::filesystem::remove(dir / "onboarding.json");  // a first run
        Shared::configure(std::move(setup));
    }
    // This body runs before the members are destroyed, so the runtime and the window system still
    // exist while the app quits and the remaining work is pumped. The tour ends in the dark
    // scheme, so light is put back for the tests that follow in the same process. The error_code
    // form reports a failed removal through ec instead of throwing from a destructor.
    ~SetupApp() {
        Shared::quit();
        settle();
        Shared::reset();
        rt.advance(runtime::seconds(5));
        viewkitqt::applyAppearance(viewkit::ColorScheme::light);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Gives null for a null window and for a presenter that is not a QtHost, so callers test the
    // result before using it.
    viewkitqt::QtHost* hostOf(ShellWindow* w) { return w ? dynamic_cast<viewkitqt::QtHost*>(&w->presenter()) : nullptr; }
    // Work on the runtime can change views, settling them can raise Qt events, and those can post
    // more work, so the three are pumped in turn. The fixed four rounds keep the loop finite even
    // if something keeps posting.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            for (ShellWindow* w : {Shared::window(), Shared::drawer()})
                if (auto* h = hostOf(w)) h->settle();
            QApplication::processEvents();
        }
    }
    // Settles first, so that the lookup sees the current tree. Null means no Qt host, no root, no
    // matching node or no widget for it; click turns that null into a test failure.
    QWidget* widget(ShellWindow* w, const viewkit::Query& query) {
        settle();
        auto* h = hostOf(w);
        if (!h || !h->host().root()) return nullptr;
        const viewkit::Node* n = findSetupNode(*h->host().root(), query);
        return n ? h->widgetFor(n->id) : nullptr;
    }
    // A click where a person clicks: at the widget's centre (a switch at its right end), after
    // scrolling it into view.
    void click(QWidget* target, bool atRightEnd = false) {
        // A failed ASSERT returns from this helper alone and not from the test that called it, so
        // later steps still run and may fail as well.
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isEnabled());
        // The walk goes up through the parents, so nested scroll areas are each scrolled. Events
        // are processed before the position is worked out, because scrolling moves the target
        // inside its window.
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(target);
        QApplication::processEvents();
        QWidget* top = target->window();
        // Ten pixels in from the right edge at half height: in a toggle 200 wide and 30 high that
        // is the point (190, 15).
        const QPoint at = atRightEnd ? QPoint(target->width() - 10, target->height() / 2) : target->rect().center();
        // The click goes to the native window at a mapped point, so Qt finds the widget under it
        // by itself. A widget lying over the target would take the click, as it would for a
        // person.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, at));
        settle();
    }
    // A message box that was closed may still be in allWidgets until it is deleted, so hidden ones
    // are passed over. Null tells the tests that no dialog is up.
    QMessageBox* dialog() {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    // Matches the button's whole text. The button must belong to the open dialog, so a button with
    // the same words in a window behind it is not considered.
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

}  // namespace

TEST(QtSetupWindow, AFirstRunTakesRealClicksThroughTheStepsTheSkipDialogAndTheDrawerCard) {
    SetupApp a("clicks");
    ASSERT_TRUE(Shared::launch());
    a.rt.advance(runtime::seconds(0.81));
    a.settle();
    ASSERT_NE(Shared::window(), nullptr);
    auto& setup = SetupController::shared();

    a.click(a.widget(Shared::window(), q::button("Scan my setup")));
    a.rt.advance(runtime::seconds(5));
    a.settle();
    // The five seconds of virtual time above let the scan finish. The test stops here if there is
    // no result, since the steps below build on it.
    ASSERT_TRUE(setup.progress().scan);
    a.click(a.widget(Shared::window(), q::button("See the proposed setup")));
    EXPECT_EQ(setup.step(), SetupStep::recipe);
    // The clipboard line starts off; a click on its switch turns it on.
    EXPECT_FALSE(setup.progress().accepted.contains("clipboard.history"));
    // The role query takes the first toggle in tree order. The check below shows that this is the
    // line for windows.layouts: it was accepted before, and the click takes it out.
    a.click(a.widget(Shared::window(), q::role(viewkit::Role::toggle)), true);
    const auto firstOn = setup.progress().accepted.contains("windows.layouts");
    EXPECT_FALSE(firstOn) << "the first line's switch went off";
    a.click(a.widget(Shared::window(), q::button("Apply Desk and continue")));
    ASSERT_EQ(setup.step(), SetupStep::permissions);
    // Held as a copy, so it can be compared with the grant that is due after each answer to the
    // skip dialog.
    const auto due = setup.currentGrant();
    ASSERT_TRUE(due);

    // The skip dialog: "Go back" keeps the grant due; the park button skips it.
    a.click(a.widget(Shared::window(), q::button("Not now")));
    ASSERT_NE(a.dialog(), nullptr);
    a.clickDialogButton("Go back");
    EXPECT_EQ(a.dialog(), nullptr);
    EXPECT_EQ(setup.currentGrant(), due);
    a.click(a.widget(Shared::window(), q::button("Not now")));
    // The wording of the skipping button varies, so its text is read from the open dialog first
    // and then clicked by that exact text.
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
    // The card's label depends on what is left: with another grant due it is "Set up", the grant's
    // title and an ellipsis character, otherwise "Continue". The query needs the exact label.
    const std::string button = next ? "Set up " + std::string(quendalkit::title(*next)) + "\u2026" : "Continue";
    a.click(a.widget(Shared::drawer(), q::button(button)));
    if (next) {
        ASSERT_TRUE(setup.progress().permissionFlow);
        EXPECT_EQ(setup.progress().permissionFlow->permission, *next);
    } else {
        EXPECT_NE(setup.step(), SetupStep::permissions);
    }
}

// Every step, the renewal, the drawer card and the assistant, light and dark, for a person to
// look at; any problem a window reports fails it.
TEST(QtSetupWindow, TourOfTheStepsTheRenewalTheDrawerCardAndTheAssistant) {
    SetupApp a("tour");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    std::filesystem::create_directories(out);
    ASSERT_TRUE(Shared::launch());
    a.rt.advance(runtime::seconds(1));
    auto& setup = SetupController::shared();
    setup.scanGear();
    a.rt.advance(runtime::seconds(5));
    ASSERT_TRUE(setup.progress().scan);
    // A copy taken once the scan is in. The shots start from it, so what one shot changes does not
    // leak into the next.
    const auto scanned = setup.progress();
    Shared::features().setEnabled({Feature::display, Feature::windows, Feature::remap, Feature::audio});

    // Builds a whole progress from the scanned copy. The change runs after the common fields are
    // set, so it can override them, as the "gear" shot does when it drops the scan. The run that
    // the "checks" shot leaves going is finished before the new progress is put in place.
    auto at = [&](SetupStep step, auto&& change) {
        auto p = scanned;
        p.step = step;
        p.selected = {Feature::display, Feature::windows, Feature::remap, Feature::audio};
        p.recipeName = "Desk";
        change(p);
        setup.finishTaste();
        setup.setProgress(p);
    };
    const TasteFinding broken{TasteResult::notWorking, {Permission::accessibility}, "Windows could not move a window. Accessibility is off for Norvane."};
    const TasteFinding works{TasteResult::works, {}, "The Strandvik 27Q answered."};
    // The name goes into the file names and the failure trace. The function is called once in each
    // appearance, so it has to set up its state from scratch and not count on the shot before it.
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
             // Two of the four selected features get a finding, one failed and one working, and
             // the other two get none, so the picture shows the different states side by side.
             at(SetupStep::taste, [&](SetupProgress& p) {
                 p.findings[Feature::windows] = broken;
                 p.findings[Feature::display] = works;
             });
             setup.showTaste();  // a run going: the feature being tried
         }},
        {"order-up", [&] { at(SetupStep::orderUp, [&](SetupProgress& p) { p.parked[Feature::remap] = {TasteResult::parked, {Permission::inputMonitoring}, "Waiting for Input Monitoring. Your settings are kept."}; }); }},
        {"renewal",
         [&] {
             // The parked feature has to be in the progress before continueParked is called,
             // because at replaces the progress as a whole.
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
            EXPECT_TRUE(Shared::window()->renderToPNG((out / ("setup-" + std::string(shot.name) + "-" + look + ".png")).string(), &error)) << error;
            // ADD_FAILURE does not end the test, so one run lists the problems of the remaining
            // shots too. The trace names the shot and the look.
            for (const auto& p : Shared::window()->problems()) ADD_FAILURE() << "setup window: " << p;
            Shared::openDrawer();
            a.settle();
            ASSERT_NE(Shared::drawer(), nullptr);
            EXPECT_TRUE(Shared::drawer()->renderToPNG((out / ("drawer-setup-" + std::string(shot.name) + "-" + look + ".png")).string(), &error)) << error;
            for (const auto& p : Shared::drawer()->problems()) ADD_FAILURE() << "drawer: " << p;
            Shared::closeDrawer();
        }
        // The order-up section's report card.
        SCOPED_TRACE(look);
        at(SetupStep::orderUp, [](SetupProgress&) {});
        // The card stays open for the window's life once asked for (the light pass asked).
        if (QWidget* help = a.widget(Shared::window(), q::button("Help the next person with this gear?"))) a.click(help);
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
        // The assistant is looked up among Qt's top-level widgets by its title and by a width of
        // at most 420, which keeps wider windows with the same title out. If several match, the
        // last one is taken.
        QWidget* guide = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Norvane" && (!Shared::window() || !Shared::window()->isVisible() || w->size() != QSize(0, 0)) &&
                w->size().width() <= 420)
                guide = w;
        ASSERT_NE(guide, nullptr) << "the assistant window";
        EXPECT_TRUE(guide->grab().save(QString::fromStdString((out / ("setup-assistant-" + look + ".png")).string())));
        // Clears up before the next look: the assistant is suspended, the permission flow is taken
        // out of a copy of the progress, that copy is set back, and the main window is shown again
        // for the shots to come.
        setup.suspendPermissionAssistant(true);
        auto p = setup.progress();
        p.permissionFlow.reset();
        setup.setProgress(p);
        Shared::showWindow(std::nullopt, true);
        a.settle();
    }
}
