// The take flow in the whole app offscreen: a shared-setup file opened with the app shows its
// take over the page of the main window and of the drawer; a click in the main window moves
// the session on; every step, light and dark, is drawn with the tour (Tests/Quendal/tour), and
// any problem a window reports fails it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <functional>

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
#include "SimulatedWeb/Venue/DemoShelf.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtStyle.h"

using namespace shell;
using namespace seams;

namespace {

using TakeStage = vennickapp::TakeSession::Stage;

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

// Starts the whole app on the demo desk in Qt windows over a fresh data folder, which it
// returns; the tour's picture folder is made.
std::filesystem::path launchOnTheDemoDesk(runtime::TestRuntime& rt, QtWindowSystem& windows, const std::string& name) {
    const auto dir = shelltest::freshDataDir(name);
    std::filesystem::create_directories(QUENDAL_TOUR_DIR);
    Shared::configure(shelltest::demoSetup(&windows, dir));
    Shared::launch();
    rt.advance(runtime::seconds(5));
    return dir;
}

// A second of virtual time in steps, with Qt's events handled after each.
void settleWindows(runtime::TestRuntime& rt) {
    for (int i = 0; i < 4; ++i) {
        rt.advance(runtime::seconds(0.25));
        QApplication::processEvents();
    }
}

} // namespace

TEST(QtTakeFlowTour, AFileTakeShowsOnTheVennickPageInBothWindowsAndAppearances) {
    qttest::app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = launchOnTheDemoDesk(rt, windows, "quendal-qt-take-tour");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    auto settle = [&] { settleWindows(rt); };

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
    EXPECT_EQ(session->stage.get(), TakeStage::match());

    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        windows.setColorScheme(scheme);
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        const std::pair<TakeStage, const char*> stages[] = {
            {TakeStage::detail(), "detail"},
            {TakeStage::match(), "match"},
            {TakeStage::review(), "review"},
            {TakeStage::partPicker(), "part"},
            {TakeStage::failed(std::string(vennickapp::TakeSession::breaksLimits)), "failed"},
        };
        for (const auto& [stage, name] : stages) {
            SCOPED_TRACE(std::string(name) + " " + look);
            session->stage.set(stage);
            Shared::showWindow(std::nullopt, true);
            settle();
            std::string error;
            EXPECT_TRUE(Shared::window()->renderToPNG(
                (out / ("main-take-" + std::string(name) + "-" + look + ".png")).string(), &error))
                << error;
            for (const auto& p : Shared::window()->problems()) ADD_FAILURE() << "main window: " << p;
            Shared::openDrawer();
            settle();
            ASSERT_NE(Shared::drawer(), nullptr);
            EXPECT_TRUE(Shared::drawer()->renderToPNG(
                (out / ("drawer-take-" + std::string(name) + "-" + look + ".png")).string(), &error))
                << error;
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

// The review of the demo shelf's "Headset desk" on the demo desk, its change details open: they
// read in the pages' words (the device's name, bands from 1, units), light and dark.
TEST(QtTakeFlowTour, TheHeadsetDeskReviewWordsItsChangesAsThePagesDo) {
    qttest::app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = launchOnTheDemoDesk(rt, windows, "quendal-qt-take-headset");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    auto settle = [&] { settleWindows(rt); };
    const support::JSONValue* document = nullptr;
    for (const auto& item : simweb::venue::demoShelf().items)
        if (item.id == "vk-demo-headset") document = item.share["document"];
    ASSERT_NE(document, nullptr);
    auto& venue = Shared::vennick();
    venue.openFileSetup(*quendalkit::SharedSetup::fromJSON(*document), std::nullopt, "headset.norvane-setup");
    auto session = venue.take.get();
    ASSERT_NE(session, nullptr);
    session->stage.set(TakeStage::review());
    Shared::showWindow(std::nullopt, true);
    settle();
    auto* host = dynamic_cast<viewkitqt::QtHost*>(&Shared::window()->presenter());
    ASSERT_NE(host, nullptr);

    // Every detail the session words, of every line: no settings path, raw key or hex id.
    std::vector<std::string> details;
    for (const auto& [id, change] : session->changes.get())
        for (const auto& e : change.examples) details.push_back(e);
    ASSERT_FALSE(details.empty());
    for (const auto& d : details)
        for (const char* raw : {"›", "[", "_0", "USB:", ":0100", "gain dB", "freq "})
            EXPECT_EQ(d.find(raw), std::string::npos) << d;
    EXPECT_NE(std::find_if(
                  details.begin(), details.end(),
                  [](const std::string& d) { return d.starts_with("Equalizer, Corvel HS-40 USB Headset, band 1: "); }),
              details.end());

    // Open the change details of every line and draw the review.
    for (int round = 0; round < 12; ++round) {
        const viewkit::Node* closed = nullptr;
        const auto isClosedChange = viewkit::q::role(viewkit::Role::disclosure) && viewkit::q::containing("before");
        std::function<void(const viewkit::Node&)> look = [&](const viewkit::Node& n) {
            if (closed) return;
            if (isClosedChange.matches(n) && !n.expanded) closed = &n;
            else n.forEachChild(look);
        };
        if (const viewkit::Node* root = host->host().root()) look(*root);
        if (!closed) break;
        QWidget* row = host->widgetFor(closed->id);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(8, 8));
        settle();
    }
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        windows.setColorScheme(scheme);
        settle();
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        std::string error;
        EXPECT_TRUE(
            Shared::window()->renderToPNG((out / ("main-take-headset-review-" + look + ".png")).string(), &error))
            << error;
        // And the end of the review, where the microphone and the display lines are.
        QWidget* page = host->widgetFor(host->host().root()->id);
        ASSERT_NE(page, nullptr);
        for (auto* area : page->window()->findChildren<QScrollArea*>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        settle();
        EXPECT_TRUE(
            Shared::window()->renderToPNG((out / ("main-take-headset-review-end-" + look + ".png")).string(), &error))
            << error;
        for (auto* area : page->window()->findChildren<QScrollArea*>()) area->verticalScrollBar()->setValue(0);
        settle();
        for (const auto& p : Shared::window()->problems()) ADD_FAILURE() << "main window: " << p;
    }
    venue.take.set(nullptr);
    settle();
    viewkitqt::applyAppearance(viewkit::ColorScheme::light);
    Shared::quit();
    std::filesystem::remove_all(dir);
}
