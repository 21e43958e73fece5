#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/WindowNav.h"
#include "QuendalKit/FeatureStore.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/XvfbServer.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/MainQueueBridge.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/StatusItem.h"

using namespace shell;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "QuendalTests";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

Shared::Setup setupOn(WindowSystem& windows, const std::filesystem::path& dir) {
    Shared::Setup s;
    s.defaults = std::make_shared<platform::defaults::MemoryDefaults>();
    s.system = platform::system::SimulatedSystem::demo();
    s.dataDirectory = dir;
    s.windows = &windows;
    s.environment = ShellEnvironment{};
    return s;
}

std::filesystem::path freshDir(const char* name) {
    auto d = std::filesystem::temp_directory_path() / ("quendal-qt-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

QMessageBox* visibleAlert() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

std::multiset<std::string> threadNames() {
    std::multiset<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string n;
            std::getline(f, n);
            names.insert(n);
        }
        closedir(d);
    }
    return names;
}

bool hasChildProcesses() {
    if (waitpid(-1, nullptr, WNOHANG) > 0) return true;  // a child that was not waited for
    DIR* d = opendir("/proc/self/task");
    bool any = false;
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/children");
        std::string pids;
        std::getline(f, pids);
        if (!pids.empty()) any = true;
    }
    if (d) closedir(d);
    return any;
}

}  // namespace

TEST(QtShellTest, ConfirmShowsAWindowModalAlertWhoseCancelAnswersReturn) {
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("confirm");
    Shared::configure(setupOn(windows, dir));
    int performed = 0;
    Shared::confirm("Remove the saved copy?", "It cannot be undone.", "Remove", [&] { ++performed; });
    rt.runUntilIdle();
    QApplication::processEvents();
    QMessageBox* box = visibleAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_NE(box->parentWidget(), nullptr);  // attached to the main window
    EXPECT_EQ(box->text().toStdString(), "Remove the saved copy?");
    EXPECT_EQ(box->informativeText().toStdString(), "It cannot be undone.");
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "Cancel");
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(performed, 0);
    EXPECT_EQ(visibleAlert(), nullptr);

    Shared::confirm("Remove the saved copy?", "It cannot be undone.", "Remove", [&] { ++performed; });
    QApplication::processEvents();
    box = visibleAlert();
    ASSERT_NE(box, nullptr);
    QPushButton* remove = nullptr;
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == "Remove") remove = b;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(performed, 1);
    Shared::reset();
    std::filesystem::remove_all(dir);
}

namespace {

const viewkit::Node* findIn(const viewkit::Node& n, const viewkit::Query& q) {
    if (q.matches(n)) return &n;
    const viewkit::Node* hit = nullptr;
    n.forEachChild([&](const viewkit::Node& c) {
        if (!hit) hit = findIn(c, q);
    });
    return hit;
}

// Clicks the switch of a feature card as a person would: at the switch, through the window.
void clickSwitch(ShellWindow& window, const std::string& title) {
    auto* host = dynamic_cast<viewkitqt::QtHost*>(&window.presenter());
    ASSERT_NE(host, nullptr);
    host->settle();
    QApplication::processEvents();
    const viewkit::Node* node = host->host().root() ? findIn(*host->host().root(), viewkit::q::toggle(title)) : nullptr;
    ASSERT_NE(node, nullptr) << title;
    QWidget* sw = host->widgetFor(node->id);
    ASSERT_NE(sw, nullptr);
    QWidget* top = sw->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, sw->mapTo(top, QPoint(sw->width() - 10, sw->height() / 2)));
    QApplication::processEvents();
}

}  // namespace

TEST(QtShellTest, FeatureSwitchesTakeRealClicksInTheMainWindowAndTheDrawer) {
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("switches");
    Shared::configure(setupOn(windows, dir));
    Shared::showWindow(AppPage::features(), true);
    rt.runUntilIdle();
    ASSERT_NE(Shared::window(), nullptr);
    const bool before = Shared::features().isEnabled(quendalkit::Feature::display);
    clickSwitch(*Shared::window(), "External displays");
    rt.runUntilIdle();
    EXPECT_NE(Shared::features().isEnabled(quendalkit::Feature::display), before);

    Shared::nav().setPage(AppPage::features());
    Shared::openDrawer();
    rt.runUntilIdle();
    ASSERT_NE(Shared::drawer(), nullptr);
    clickSwitch(*Shared::drawer(), "External displays");
    rt.runUntilIdle();
    EXPECT_EQ(Shared::features().isEnabled(quendalkit::Feature::display), before);
    Shared::reset();
    std::filesystem::remove_all(dir);
}

TEST(QtShellTest, QuitPathLeavesNoThreadOrChildProcessBehind) {
    app();
    const auto before = threadNames();
    const auto dir = freshDir("quit");
    {
        runtime::RealRuntime rt;
        runtime::install(&rt);
        {
            viewkitqt::MainQueueBridge bridge(rt);
            viewkitqt::StatusItem item("Quendal");
            QtWindowSystem windows(&item);
            auto setup = setupOn(windows, dir);
            Shared::configure(std::move(setup));
            item.show();
            Shared::launch();
            Shared::openDrawer();
            Shared::showWindow(AppPage::features(), true);
            bool posted = false;
            runtime::mainQueue().post([&] { posted = true; });
            for (int i = 0; i < 200 && !posted; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            EXPECT_TRUE(posted);  // main-queue work runs on Qt's event loop
            EXPECT_NE(Shared::window(), nullptr);
            EXPECT_TRUE(threadNames().count("main-waker"));
            Shared::quit();
            EXPECT_EQ(Shared::window(), nullptr);
            item.hide();
        }
        runtime::install(nullptr);
    }
    QCoreApplication::processEvents();
    auto after = threadNames();
    for (const auto& n : before) {
        auto it = after.find(n);
        if (it != after.end()) after.erase(it);
    }
    // Qt keeps its own worker pool; nothing else may be left.
    std::erase_if(after, [](const std::string& n) { return n.rfind("Thread (pooled)", 0) == 0 || n.rfind("QThread", 0) == 0; });
    EXPECT_TRUE(after.empty()) << *after.begin();
    EXPECT_FALSE(hasChildProcesses());
    const auto& trace = Shared::trace();
    EXPECT_EQ(trace.back(), "shared.release");
    std::filesystem::remove_all(dir);
}

TEST(XvfbServerTest, StartsADisplayAndStopsIt) {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    const char* saved = getenv("DISPLAY");
    const std::string savedDisplay = saved ? saved : "";
    {
        XvfbServer x;
        std::string error;
        ASSERT_TRUE(x.start(&error)) << error;
        EXPECT_EQ(std::string(getenv("DISPLAY")), x.display());
        EXPECT_EQ(kill(x.pid(), 0), 0);
        x.stop();
        EXPECT_FALSE(x.running());
    }
    EXPECT_FALSE(hasChildProcesses());
    if (saved) setenv("DISPLAY", savedDisplay.c_str(), 1);
    else unsetenv("DISPLAY");
}
