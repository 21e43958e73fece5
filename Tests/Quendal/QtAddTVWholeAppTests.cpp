// The running app on the demo desk, driven with real Qt mouse and keyboard events: "Add a TV…"
// from the tray item's menu, the desk's TV found, Install, the platform tools fetched from the
// simulated vendor over TLS on loopback, Allow clicked on the desk's TV, the companion app put
// on the TV and Done. A tampered tools archive or a wrong digest ends with its sentence and
// nothing installed. A typed name or address the simulated LAN maps reaches the desk's TV; one
// it does not map is never dialled and needs one setting.
// Replies come from real child processes and the URL session's thread: the test runtime's
// bounded wait runs them on the test thread; the 2 s polls are virtual.

#include <gtest/gtest.h>

#include "../ViewKitQt/QtTestApp.h"
#include "../ViewKitQt/QtWindowSteps.h"
#include "ShellSetup.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>

#include "Platform/Network/LANNames.h"
#include "Platform/Network/SimulatedTV.h"
#include "Platform/Network/TCPConnection.h"
#include "Quendal/Shell/App.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/TVDesk.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/TV/AddTVView.h"
#include "Quendal/TV/TVProcessRunner.h"
#include "QuendalKit/TV/TVInstallError.h"
#include "Runtime/TestRuntime.h"
#include "SimulatedWeb/Vendor/VendorService.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/StatusItem.h"

using namespace shell;
using namespace seams;
namespace fs = std::filesystem;
namespace q = viewkit::q;
using platform::network::SimulatedTV;

namespace {

// The app on the demo desk with its web, its tray item a stand-in window, in one appearance.
struct TVApp {
    bool qt = (qttest::app(), true); // before the first widget
    runtime::TestRuntime rt;
    fs::path dir;
    viewkitqt::StatusItem item{"Quendal", false};
    QtWindowSystem windows{&item};
    WebDesk web;

    explicit TVApp(const std::string& name, viewkit::ColorScheme scheme = viewkit::ColorScheme::light) {
        dir = shelltest::freshDataDir("quendal-qt-addtv-" + name);
        // As the app starts: the web first, then the demo Mac with the web's session.
        auto setup = shelltest::demoSetup(&windows, dir);
        setup.session = [this] { return web.session(); };
        Shared::configure(std::move(setup));
        windows.setColorScheme(scheme);
        TVDesk::installSheetServices(*shell::Run::current());
        std::string error;
        EXPECT_TRUE(web.start(dir, error, Shared::macRoot())) << error;
        EXPECT_EQ(Shared::demoMac().session, web.session());
        EXPECT_NE(web.vendor(), nullptr) << "the tools vendor stands on the desk's web";
        setUpTrayItem(*shell::Run::current(), item);
        item.show();
        EXPECT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(5));
    }
    ~TVApp() {
        Shared::quit();
        settle();
        item.hide();
        web.stop();
        tv::TVProcessRunner::endAll();
        Shared::reset();
        rt.advance(runtime::seconds(5));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::shared_ptr<SimulatedTV> tv() { return Shared::demoMac().tv; }

    void settle() {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            if (auto* h = mainHost()) qttest::settleInRound(*h, i);
            QApplication::processEvents();
        }
    }
    viewkitqt::QtHost* mainHost() {
        return Shared::window() ? dynamic_cast<viewkitqt::QtHost*>(&Shared::window()->presenter()) : nullptr;
    }
    // A view of the open sheet.
    const viewkit::Node* inSheet(const viewkit::Query& query) {
        auto* h = mainHost();
        if (!h) return nullptr;
        for (const viewkit::Node* p : h->host().presentations())
            if (const viewkit::Node* n = shelltest::nodeUnder(*p, query)) return n;
        return nullptr;
    }
    QWidget* sheetWidget(const viewkit::Query& query) {
        settle();
        const viewkit::Node* n = inSheet(query);
        return n ? mainHost()->widgetFor(n->id) : nullptr;
    }
    // Runs the app until `done` holds: replies from threads and child processes in real time,
    // and the app's own waits (discovery's rest, the 2 s polls) in quarter seconds of virtual
    // time, for at most `seconds` of it.
    bool pump(const std::function<bool()>& done, double seconds = 20) {
        for (double t = 0; t < seconds; t += 0.25) {
            if (rt.waitUntil(done, std::chrono::milliseconds(100))) return true;
            rt.advance(runtime::seconds(0.25));
        }
        return done();
    }
    // Waits for a view of the sheet.
    bool waitFor(const viewkit::Query& query, double seconds = 20) {
        return pump(
            [&] {
                if (auto* h = mainHost()) h->settle();
                return inSheet(query) != nullptr;
            },
            seconds);
    }
    static void click(QWidget* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isEnabled());
        // Scrolled into view first, as a person would.
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(target);
        QApplication::processEvents();
        QWidget* top = target->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
    }

    // "Add a TV…" chosen with the mouse from the tray item's menu.
    void addATVFromTheMenu() {
        QWidget* floating = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Quendal" && (w->windowFlags() & Qt::Tool) &&
                w->size() == QSize(36, 36))
                floating = w;
        ASSERT_NE(floating, nullptr) << "the tray item's stand-in window";
        QTest::mouseClick(floating, Qt::RightButton, {}, floating->rect().center());
        QApplication::processEvents();
        QMenu* menu = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
        ASSERT_NE(menu, nullptr) << "the tray item's menu";
        QAction* add = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8("Add a TV…")) add = a;
        ASSERT_NE(add, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(add).center());
        settle();
        ASSERT_NE(Shared::window(), nullptr);
        ASSERT_TRUE(Shared::window()->isVisible());
        ASSERT_EQ(mainHost()->presentationWindows().size(), 1u) << "the sheet on the main window";
    }
    // The desk's TV listed Ready, then its Install button clicked.
    void installOnTheDesksTV() {
        ASSERT_TRUE(tv());
        const std::string name = tv()->state().name;
        ASSERT_TRUE(waitFor(q::button("Install on " + name))) << "the desk's TV is found and ready";
        EXPECT_TRUE(inSheet(q::text("Ready")));
        click(sheetWidget(q::button("Install on " + name)));
        settle();
    }
    void render(const std::string& name) {
        const char* folder = std::getenv("QUENDAL_TV_SNAPSHOTS");
        if (!folder || !*folder) return;
        settle();
        std::string error;
        EXPECT_TRUE(Shared::window()->renderToPNG((fs::path(folder) / (name + ".png")).string(), &error)) << error;
    }
    // Nothing of a failed fetch is left in the data folder's TV folder: no working folder, no tools.
    std::vector<std::string> tvFolder() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "TV", ec)) names.push_back(e.path().filename().string());
        return names;
    }
};

} // namespace

TEST(QtAddTVWholeApp, RealClicksInstallTheCompanionAppOnTheDesksTV) {
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        SCOPED_TRACE(look);
        TVApp app("install-" + look, scheme);
        ASSERT_TRUE(app.tv());
        EXPECT_FALSE(app.tv()->state().installedVersion);
        app.addATVFromTheMenu();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        app.installOnTheDesksTV();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        app.render("addtv-browse-" + look);

        // The tools come from the vendor, then the TV asks its question.
        ASSERT_TRUE(app.waitFor(q::text("Allow USB debugging?"))) << "after the tools were fetched";
        EXPECT_TRUE(fs::exists(app.dir / "TV" / "platform-tools" / "adb"));
        ASSERT_TRUE(app.pump([&] { return app.tv()->state().question.has_value(); }));
        app.render("addtv-waiting-" + look);

        // Allow, clicked on the desk's TV in the desk window.
        Shared::showDesk();
        app.settle();
        ASSERT_NE(Shared::desk(), nullptr);
        auto* desk = dynamic_cast<viewkitqt::QtHost*>(&Shared::desk()->presenter());
        ASSERT_NE(desk, nullptr);
        ASSERT_TRUE(app.pump([&] {
            desk->settle();
            return desk->host().root() && shelltest::nodeUnder(*desk->host().root(), q::label("Allow debugging once"));
        }));
        desk->settle();
        TVApp::click(desk->widgetFor(shelltest::nodeUnder(*desk->host().root(), q::label("Allow debugging once"))->id));
        app.settle();
        EXPECT_FALSE(app.tv()->state().question);

        // The next poll (2 s, virtual) finds the TV ready: the app is sent and installed.
        const std::string installed = std::string("Norvane TV ") + WebDesk::tvVersion + " sent and installed";
        ASSERT_TRUE(app.waitFor(q::button("Done")));
        EXPECT_TRUE(app.inSheet(q::text("The TV said yes")));
        EXPECT_TRUE(app.inSheet(q::text(installed)));
        EXPECT_EQ(app.tv()->state().installedVersion, std::optional<std::string>(WebDesk::tvVersion));
        app.render("addtv-installed-" + look);

        // Done closes the sheet; closing ends our adb's session with the TV.
        TVApp::click(app.sheetWidget(q::button("Done")));
        app.settle();
        EXPECT_TRUE(app.mainHost()->presentationWindows().empty());
        const std::string adb = (app.dir / "TV" / "platform-tools" / "adb").string();
        // The TV was found at its LAN address, which our adb reaches through the LAN's table.
        const std::string serial = app.tv()->state().lanAddress + ":5555";
        const tv::TVProcessRunner::Environment lan{
            {platform::network::LANNames::environmentVariable, TVDesk::namesFile(Shared::demoMac().root).string()}};
        EXPECT_TRUE(app.pump(
            [&] {
                return tv::TVProcessRunner::runBlocking(adb, {"-s", serial, "get-state"}, 10, {}, lan).status != 0;
            },
            5));
    }
}

// The vendor's faults: the fetch ends with the tools' sentence, nothing is installed on the TV
// and nothing of the fetch is kept.
TEST(QtAddTVWholeApp, ABadToolsDownloadSaysSoAndInstallsNothing) {
    const std::string sentence = quendalkit::TVInstallError(quendalkit::TVInstallError::tools).errorDescription();
    ASSERT_FALSE(sentence.empty());
    using Fault = simweb::vendor::VendorService::Fault;
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {{"tampered", Fault::tamperedArchive}, {"digest", Fault::wrongDigest}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVApp app(c.name);
        app.web.vendor()->setFault(c.fault);
        app.addATVFromTheMenu();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        app.installOnTheDesksTV();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(app.waitFor(q::text(sentence))) << "the tools' failure is shown";
        EXPECT_FALSE(app.inSheet(q::text("Allow USB debugging?")));
        EXPECT_TRUE(app.inSheet(q::button("Back to TVs")));
        EXPECT_FALSE(app.tv()->state().question) << "the TV was never asked";
        EXPECT_FALSE(app.tv()->state().installedVersion);
        EXPECT_TRUE(app.tvFolder().empty()) << "left in TV/: " << (app.tvFolder().empty() ? "" : app.tvFolder()[0]);
        app.render(std::string("addtv-failed-") + c.name);
    }
}

// The desk's TV typed by its .local name or its LAN address, as a person reads them off the TV:
// the typed entry stands in for the announced one, Ready, and Install reaches the TV, which asks.
TEST(QtAddTVWholeApp, TheDesksTVTypedByItsLANNameOrAddressIsReadyAndAsks) {
    for (const char* which : {"name", "address"}) {
        SCOPED_TRACE(which);
        TVApp app(std::string("typed-lan-") + which);
        app.addATVFromTheMenu();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto tvState = app.tv()->state();
        const std::string typed = std::string(which) == "name" ? tvState.hostName : tvState.lanAddress;
        ASSERT_TRUE(app.waitFor(q::button("Install on " + tvState.name)));
        QWidget* field = app.sheetWidget(q::textField("TV address"));
        ASSERT_NE(field, nullptr);
        auto* edit = qobject_cast<QLineEdit*>(field) ? qobject_cast<QLineEdit*>(field) : field->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        TVApp::click(edit);
        QTest::keyClicks(edit, QString::fromStdString(typed));
        app.settle();
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(app.waitFor(q::button("Install on " + typed))) << "the typed TV answers on the adb port";
        EXPECT_FALSE(app.inSheet(q::button("Install on " + tvState.name)))
            << "the announced TV it stands for is hidden";
        EXPECT_FALSE(app.inSheet(q::text("Needs one setting")));
        if (std::string(which) == "name") app.render("addtv-typed-lan-name");
        TVApp::click(app.sheetWidget(q::button("Install on " + typed)));
        app.settle();
        ASSERT_TRUE(app.waitFor(q::text("Allow USB debugging?"))) << "after the tools were fetched";
        ASSERT_TRUE(app.pump([&] { return app.tv()->state().question.has_value(); })) << "our adb reached the TV";
    }
}

// An address typed with the keyboard that neither is on loopback nor on the simulated LAN is
// never dialled: the TV it names needs one setting and shows no Install.
TEST(QtAddTVWholeApp, ATypedAddressOffTheSimulatedNetworkNeedsOneSetting) {
    TVApp app("typed");
    app.addATVFromTheMenu();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(app.waitFor(q::button("Install on " + app.tv()->state().name)));
    QWidget* field = app.sheetWidget(q::textField("TV address"));
    ASSERT_NE(field, nullptr);
    auto* edit = qobject_cast<QLineEdit*>(field) ? qobject_cast<QLineEdit*>(field) : field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    TVApp::click(edit);
    QTest::keyClicks(edit, "192.0.2.50");
    app.settle();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(app.waitFor(q::text("Needs one setting")));
    EXPECT_TRUE(app.inSheet(q::text("192.0.2.50")));
    EXPECT_FALSE(app.inSheet(q::button("Install on 192.0.2.50")));
    // The typed TV replaces none that was announced with another address: the desk's TV stays.
    EXPECT_TRUE(app.inSheet(q::button("Install on " + app.tv()->state().name)));
    app.render("addtv-typed");
    EXPECT_FALSE(app.tv()->state().question);

    // Quit with the sheet still open: it looks for no TV after that.
    const auto dialled = platform::network::TCPConnection::dialled();
    Shared::quit();
    app.settle();
    app.rt.advance(runtime::seconds(10));
    EXPECT_EQ(platform::network::TCPConnection::dialled(), dialled);
}
