/*
 * Drives the app's Qt windows with key presses and mouse clicks, and draws pages, sheets and
 * popovers to PNG. A typical test configures the process-wide Shared with a demo desk in a fresh
 * data folder, shows a window, and pumps the runtime and Qt's events in turn until the views are
 * current. Controls are found as view nodes by query, mapped to widgets and clicked through their
 * native window. Tests that configure Shared reset or quit it before its window system and runtime
 * go out of scope. The tests of quitting use the real runtime with a main-queue bridge; the
 * interface tests use virtual time.
 */
#include <gtest/gtest.h>

#include "../ViewKitQt/QtTestApp.h"
#include "ShellSetup.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "AudioCore/HAL.h"
#include "AudioCore/PluginCatalog.h"
#include "InputCore/HIDUtil.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/HID/SimulatedHIDPPDevice.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Recipes/NewRecipeSheet.h"
#include "Quendal/Recipes/RenameRecipeSheet.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/App.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Shell/XvfbServer.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/MainQueueBridge.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/StatusItem.h"

using namespace shell;
using namespace seams;

namespace {

using qttest::app;

// The window system is handed over by address, so it has to outlive the configured app. The tests
// declare it before Shared::configure and end the app before it leaves scope.
Shared::Setup setupOn(WindowSystem& windows, const std::filesystem::path& dir) {
    return shelltest::demoSetup(&windows, dir);
}

std::filesystem::path freshDir(const char* name) { return shelltest::freshDataDir(std::string("quendal-qt-") + name); }

// Passes over hidden boxes, since an answered one can stay in allWidgets until it is deleted. The
// tests take null as proof that the alert was dismissed.
QMessageBox* visibleAlert() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Reads the name of each thread of this process from Linux's /proc, which has one folder per
// thread. It is a multiset because threads can share a name, and the comparison before and after a
// run has to count them and not just know the names.
std::multiset<std::string> threadNames() {
    std::multiset<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            // Passes over the "." and ".." entries, which are not threads.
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

// Looks for children in two ways. waitpid with WNOHANG returns a positive id for a child that has
// ended but was not waited for, and takes its exit status in doing so; it returns at once if
// children are still running. Those are then found in the children files of /proc, where a
// thread's file lists the processes that thread started. A file that cannot be read counts as
// empty.
bool hasChildProcesses() {
    if (waitpid(-1, nullptr, WNOHANG) > 0) return true; // a child that was not waited for
    DIR* d = opendir("/proc/self/task");
    bool any = false;
    // If the folder could not be opened, the condition gives null at once, the loop does not run
    // and the answer stays false.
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

} // namespace

// Asks the same question twice, once answered with Return and once with a click on "Remove". The
// counter shows which of the two answers ran the action.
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
    // Window modal blocks the parent window and not the whole app, which is why the box must have
    // a parent.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_NE(box->parentWidget(), nullptr); // attached to the main window
    EXPECT_EQ(box->text().toStdString(), "Remove the saved copy?");
    EXPECT_EQ(box->informativeText().toStdString(), "It cannot be undone.");
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "Cancel");
    // Return presses the default button. That is "Cancel" here, so a hasty Return must leave the
    // counter at 0.
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(performed, 0);
    EXPECT_EQ(visibleAlert(), nullptr);

    Shared::confirm("Remove the saved copy?", "It cannot be undone.", "Remove", [&] { ++performed; });
    QApplication::processEvents();
    // The alert is looked up again, because the pointer from the first question belongs to a box
    // that has been dismissed.
    box = visibleAlert();
    ASSERT_NE(box, nullptr);
    QPushButton* remove = nullptr;
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == "Remove") remove = b;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    QApplication::processEvents();
    // One in total: the click ran the action once, and the cancelled question did not run it late.
    EXPECT_EQ(performed, 1);
    // Comes while the runtime and the window system still exist; both are locals and go at the end
    // of the test.
    Shared::reset();
    std::filesystem::remove_all(dir);
}

namespace {

// Clicks the switch of a feature card as a person would: at the switch, through the window.
void clickSwitch(ShellWindow& window, const std::string& title) {
    auto* host = dynamic_cast<viewkitqt::QtHost*>(&window.presenter());
    ASSERT_NE(host, nullptr);
    host->settle();
    QApplication::processEvents();
    const viewkit::Node* node =
        host->host().root() ? shelltest::nodeUnder(*host->host().root(), viewkit::q::toggle(title)) : nullptr;
    ASSERT_NE(node, nullptr) << title;
    QWidget* sw = host->widgetFor(node->id);
    ASSERT_NE(sw, nullptr);
    QWidget* top = sw->window();
    // Aims ten pixels in from the right end, where the switch is drawn: in a toggle 300 wide and
    // 24 high that is the point (290, 12), then mapped into the top-level window.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                      sw->mapTo(top, QPoint(sw->width() - 10, sw->height() / 2)));
    QApplication::processEvents();
}

} // namespace

TEST(QtShellTest, FeatureSwitchesTakeRealClicksInTheMainWindowAndTheDrawer) {
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("switches");
    Shared::configure(setupOn(windows, dir));
    Shared::showWindow(AppPage::features(), true);
    rt.runUntilIdle();
    ASSERT_NE(Shared::window(), nullptr);
    // The starting state is read and not assumed. The click in the main window must flip it and
    // the click in the drawer must flip it back, which also shows that both windows work on the
    // same feature store.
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

// The notices bar's "Put back" asks in an alert on the main window: Return there answers
// "Cancel" and keeps the taken recipe; a click on "Put back" removes it with its notice.
TEST(QtShellTest, ThePutBackAlertTakesRealKeysAndClicks) {
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("putback");
    Shared::configure(setupOn(windows, dir));
    auto& store = Shared::recipes();
    // A copy of the recipe, so its id can still be used for the last lookup after the recipe has
    // been removed from the store.
    const auto taken = *store.create("Film night", "house", {"features"});
    auto& venue = Shared::vennick();
    // The state is edited in a copy and handed back through commit, so the take and its notice
    // arrive together.
    auto state = venue.state.get();
    quendalkit::TakeRecord take;
    take.vennickId = "vk-film";
    take.title = "Film night";
    take.handle = "mira";
    take.version = 1;
    // This id ties the take to the recipe in the store, and the shared "vk-film" ties the notice
    // to the take. The snapshot holds the part as it was before the take, which is what putting
    // back returns to.
    take.recipeID = taken.id;
    take.before = store.snapshot({"features"}, true);
    take.beforeParts = {"features"};
    state.takes = {take};
    quendalkit::ShelfNotice gone;
    gone.id = "n-film";
    gone.kind = quendalkit::ShelfNoticeKind::removed;
    gone.vennickId = "vk-film";
    gone.title = "Film night";
    gone.message = "“Film night” was taken down by its cook.";
    state.notices = {{gone, support::Date{600}}};
    venue.commit(state);
    // Runs after the commit, so that the list of notices the window shows follows the state just
    // put in.
    venue.recomputeNotices();
    Shared::showWindow(AppPage::features(), true);
    rt.runUntilIdle();
    ASSERT_NE(Shared::window(), nullptr);
    auto* host = dynamic_cast<viewkitqt::QtHost*>(&Shared::window()->presenter());
    ASSERT_NE(host, nullptr);
    // Finds the button anew for each click, because the page may have been rebuilt since the last
    // one. The runtime is pumped after the click so that the alert is up when the caller looks for
    // it.
    auto clickPutBack = [&] {
        host->settle();
        QApplication::processEvents();
        const viewkit::Node* node =
            host->host().root() ? shelltest::nodeUnder(*host->host().root(), viewkit::q::button("Put back")) : nullptr;
        ASSERT_NE(node, nullptr);
        QWidget* button = host->widgetFor(node->id);
        ASSERT_NE(button, nullptr);
        QWidget* top = button->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
        rt.runUntilIdle();
        QApplication::processEvents();
    };
    clickPutBack();
    QMessageBox* box = visibleAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Put back “Film night”?");
    QTest::keyClick(box, Qt::Key_Return);
    rt.runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(visibleAlert(), nullptr);
    // The cancelled question must leave both the recipe and its notice where they were.
    EXPECT_TRUE(store.recipe(taken.id));
    EXPECT_EQ(venue.notices.get().size(), 1u);

    clickPutBack();
    box = visibleAlert();
    ASSERT_NE(box, nullptr);
    // The button in the notices bar has the same words, so the search stays within the alert's own
    // buttons.
    QAbstractButton* putBack = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text().toStdString() == "Put back") putBack = b;
    ASSERT_NE(putBack, nullptr);
    QTest::mouseClick(putBack, Qt::LeftButton);
    rt.runUntilIdle();
    QApplication::processEvents();
    // The result is checked in three places: the recipe store, the notices the window shows, and
    // the state as loaded from the venue's store, so a notice dropped from view but still stored
    // would be caught.
    EXPECT_FALSE(store.recipe(taken.id));
    EXPECT_TRUE(venue.notices.get().empty());
    EXPECT_TRUE(venue.store().load(quendalkit::VennickState{}).notices.empty());
    Shared::reset();
    std::filesystem::remove_all(dir);
}

// Takes a list of the threads, runs the app on the real runtime with its engines holding what they
// take, quits, and compares. What was taken from the simulated Mac must be given back by the time
// quit returns; threads get a little longer, as they may end by themselves.
TEST(QtShellTest, QuitWithEveryFeatureOnLeavesNothingBehind) {
    app();
    // Read after app(), so threads that were already there once Qt was set up belong to the
    // baseline and are not blamed on the app.
    const auto before = threadNames();
    const auto dir = freshDir("quit");
    {
        // The nested scopes fix the order of teardown: the window system, status item and bridge
        // go first, then the runtime is uninstalled, then it is destroyed. The threads are counted
        // after that.
        runtime::RealRuntime rt;
        runtime::install(&rt);
        {
            viewkitqt::MainQueueBridge bridge(rt);
            viewkitqt::StatusItem item("Quendal");
            QtWindowSystem windows(&item);
            // Hot keys are the process's: what earlier tests in this process left registered is
            // not this app's, so only keys registered after this point count as its own.
            std::vector<platform::events::SimulatedHotKeys::Registered> earlierKeys;
            if (auto keys =
                    std::dynamic_pointer_cast<platform::events::SimulatedHotKeys>(platform::events::hotKeyRegistrar()))
                earlierKeys = keys->registered();
            auto setup = setupOn(windows, dir);
            // The running app's desk: devices on real-time threads, prompts answered "Allow".
            setup.liveDesk = true;
            Shared::configure(std::move(setup));
            item.show();
            // Every feature on, a key replacement for hidutil, and every grant given.
            auto& world = Shared::demoMac();
            using platform::permissions::Grant;
            // The grants are in place before Shared::launch, so the engines that need them are not
            // held back by a missing permission.
            for (Grant g :
                 {Grant::accessibility, Grant::inputMonitoring, Grant::microphone, Grant::systemAudioRecording})
                world.permissions->set(g, platform::permissions::GrantState::granted);
            for (auto f : quendalkit::allFeatures) Shared::features().setEnabled(f, true);
            // The key mapping from caps lock to F18 gives hidutil something to hold, and the rule
            // on the gesture button gives the Logitech mouse a control to divert. The wait below
            // looks for both.
            auto keys = Shared::input().settings.get();
            keys.hidMappings = {{inputcore::HIDMapping::capsLock, inputcore::HIDMapping::f18}};
            keys.rules.push_back(inputcore::Rule("Gesture",
                                                 inputcore::Trigger::logi(platform::hid::demo::gestureButton),
                                                 inputcore::Mods(), inputcore::Output::command("common.copy")));
            Shared::input().settings.set(keys);
            // The equalizer on: the output engine taps the apps that play.
            auto sound = Shared::audio().settings();
            sound.eq.enabled = true;
            Shared::audio().setSettings(sound);
            Shared::launch();
            Shared::openDrawer();
            Shared::showWindow(AppPage::features(), true);
            // The flag is set by work posted to the main queue. qWaitFor keeps Qt's event loop
            // turning, so the flag can change only if the bridge runs that work on it.
            bool posted = false;
            runtime::mainQueue().post([&] { posted = true; });
            EXPECT_TRUE(QTest::qWaitFor([&] { return posted; }, 10000)) << "main-queue work runs on Qt's event loop";
            EXPECT_NE(Shared::window(), nullptr);
            // A thread of this name must be running now. The comparison at the end then fails if
            // it is still there without having been in the baseline.
            EXPECT_TRUE(threadNames().count("main-waker"));

            // While running, the app holds what each engine takes on the simulated Mac.
            auto audio = world.audio;
            auto hidutil = world.hidutil;
            auto mouse = world.logitech->mouse.device;
            auto events =
                std::dynamic_pointer_cast<platform::events::SimulatedEventSystem>(platform::events::eventSystem());
            ASSERT_TRUE(events);
            auto hotKeys =
                std::dynamic_pointer_cast<platform::events::SimulatedHotKeys>(platform::events::hotKeyRegistrar());
            ASSERT_TRUE(hotKeys);
            // Takes away the keys seen before the app was configured. With two earlier keys and
            // five registered now, three count as the app's own.
            auto ownKeys = [&] {
                auto keys = hotKeys->registered();
                std::erase_if(keys,
                              [&](const auto& k) { return std::ranges::find(earlierKeys, k) != earlierKeys.end(); });
                return keys;
            };
            // True when the five kinds of hold are there at the same moment. One bool cannot say
            // which is missing, hence the separate checks after the wait.
            auto holding = [&] {
                return !hidutil->current().empty() && !mouse->divertedControls().empty() && events->tapCount() > 0 &&
                       !audio->processTaps().empty() && !ownKeys().empty();
            };
            // The engines start on the real runtime's queues and threads: wait until they hold
            // everything, at most 30 s; the checks below name what is missing.
            EXPECT_TRUE(QTest::qWaitFor(holding, 30000)) << "the engines did not take hold within 30 s";
            // These checks do not end the test, so the quit below still runs. Without them the
            // checks after quit would prove little, as something that was never taken is trivially
            // not left behind.
            EXPECT_FALSE(hidutil->current().empty()) << "hidutil mapping";
            EXPECT_FALSE(mouse->divertedControls().empty()) << "Logitech diversions";
            EXPECT_GT(events->tapCount(), 0u) << "event tap";
            EXPECT_FALSE(audio->processTaps().empty()) << "process taps";
            EXPECT_FALSE(ownKeys().empty()) << "hot keys";

            // No events are pumped between quit and the checks that follow, so the engines must
            // have let go by the time quit returns, not some time after.
            Shared::quit();
            EXPECT_EQ(Shared::window(), nullptr);
            item.hide();
            // Nothing the app set is left on the simulated Mac.
            EXPECT_TRUE(hidutil->current().empty());
            EXPECT_TRUE(mouse->divertedControls().empty());
            EXPECT_EQ(events->tapCount(), 0u);
            EXPECT_TRUE(audio->processTaps().empty());
            EXPECT_TRUE(audio->aggregateDevices().empty());
            for (const auto& k : ownKeys())
                ADD_FAILURE() << "hot key left registered: code " << k.keyCode << ", modifiers " << k.modifiers
                              << ", id " << k.id.id;
            // Drops the test's own hold on these devices while the runtime is still installed.
            audio.reset();
            mouse.reset();
        }
        runtime::install(nullptr);
    }
    // Threads the app started and has not joined. Qt keeps its own worker pool.
    const auto leftOver = [&before] {
        auto after = threadNames();
        for (const auto& n : before) {
            auto it = after.find(n);
            if (it != after.end()) after.erase(it);
        }
        // rfind with position 0 is a test for a prefix. It takes out the threads of Qt's pool and
        // those with Qt's default name, which may outlive the app.
        std::erase_if(after, [](const std::string& n) {
            return n.rfind("Thread (pooled)", 0) == 0 || n.rfind("QThread", 0) == 0;
        });
        return after;
    };
    // A queue whose last owner lets go on the queue's own thread lets that thread finish by
    // itself, which on a busy machine can take a moment: wait for them, at most 30 s.
    static_cast<void>(QTest::qWaitFor([&] { return leftOver().empty(); }, 30000)); // the check below names them
    const auto after = leftOver();
    for (const auto& n : after) ADD_FAILURE() << "thread left: " << n;
    EXPECT_FALSE(hasChildProcesses());
    // The app's trace can still be read after the teardown. The release of the shared objects must
    // be its last entry, so no step of the quit ran after it.
    const auto& trace = Shared::trace();
    EXPECT_EQ(trace.back(), "shared.release");
    std::filesystem::remove_all(dir);
}

// A change still in the audio model's write window when the app quits, on the real runtime
// (whose timers run on their own): it is on disk once quit returns.
TEST(QtShellTest, AnAudioChangeStillWaitingToBeWrittenIsOnDiskAfterQuit) {
    // Makes two changes in quick succession and quits while the write is still pending, then reads
    // the file with a store of its own.
    app();
    const auto dir = freshDir("audio-quit");
    {
        runtime::RealRuntime rt;
        runtime::install(&rt);
        {
            viewkitqt::MainQueueBridge bridge(rt);
            QtWindowSystem windows;
            Shared::configure(setupOn(windows, dir));
            Shared::launch();
            auto sound = Shared::audio().settings();
            // The first change opens the write window and the second arrives inside it. The file
            // must end up with the later value, -4.5, so writing just the value that opened the
            // window would fail the test.
            sound.eq.defaultProfile.preampDB = -2;
            Shared::audio().setSettings(sound);
            sound.eq.defaultProfile.preampDB = -4.5; // in the write window the first change opened
            Shared::audio().setSettings(sound);
            // Confirms the premise: had the change been written already, the quit would not be put
            // to the test.
            EXPECT_TRUE(Shared::audio().saveWaiting());
            Shared::quit();
        }
        runtime::install(nullptr);
    }
    // Read from the file by a new store after the app and the runtime are gone, so no value in
    // memory can stand in for it. Both -2 and -4.5 are exact in binary, which makes the plain
    // comparison sound.
    const auto stored = quendalkit::JSONStore<audiocore::AudioSettings>(dir / "audio.json").load({});
    EXPECT_EQ(stored.eq.defaultProfile.preampDB, -4.5);
    std::filesystem::remove_all(dir);
}

// One SIGTERM, as one click on "Quit Norvane", ends the event loop and runs the quit path while
// windows are open that hide on close (which Qt's close-all quit takes as a refusal).
TEST(QtShellTest, OneTerminateSignalOrQuitEndsTheLoopWithWindowsOpen) {
    app();
    // One way of asking the app to quit. The flags say when the request comes: from inside the
    // running loop by default, or at one of three earlier moments. In the cases at the process's
    // start the function is empty, because the signal is raised before the app is built.
    struct Case {
        const char* name;
        std::function<void()> quit;
        bool whileStarting;          // taken (and read by the notifier) before the loop runs
        bool atProcessStart = false; // taken in the process's first moments, before any window
        bool beforeMain = false;     // taken while the app still holds the signals, before its handler
    };
    const std::vector<Case> cases = {
        {"SIGTERM", [] { raise(SIGTERM); }, false},
        {"SIGINT", [] { raise(SIGINT); }, false},
        {"SIGTERM while starting", [] { raise(SIGTERM); }, true},
        {"Quit Norvane",
         [] {
             // Run::current is read when the action is called, at which point this case's app is
             // running, and not when the table is built.
             for (const auto& m : trayMenu(*shell::Run::current()))
                 if (m.title == "Quit Norvane") m.action();
         },
         false},
        {"SIGTERM at the process's start", [] {}, false, true},
        {"SIGTERM before main", [] {}, false, true, true},
    };
    for (const auto& [name, quit, whileStarting, atProcessStart, beforeMain] : cases) {
        SCOPED_TRACE(name);
        // This has to be tested before atProcessStart, as the case that sets beforeMain sets both.
        if (beforeMain) {
            // As the app's first moments do (main.cpp): the signal is held, and it comes then.
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, SIGTERM);
            // A blocked signal stays pending and does not end the process. It is raised while
            // blocked and before the handler is in place, so the request must come through from
            // the pending signal.
            pthread_sigmask(SIG_BLOCK, &held, nullptr);
            raise(SIGTERM);
            catchTerminateSignals();
        } else if (atProcessStart) {
            // As the app's start does first of all, long before the event loop.
            catchTerminateSignals();
            // Must come after catchTerminateSignals: the default action of SIGTERM would end the
            // test process here.
            raise(SIGTERM);
        }
        const auto dir = freshDir("terminate");
        runtime::RealRuntime rt;
        runtime::install(&rt);
        {
            viewkitqt::MainQueueBridge bridge(rt);
            // In the two cases at the process's start the signal came before this object existed,
            // so the request has to be kept until the watch and the loop are there to act on it.
            TerminateWatch watch;
            viewkitqt::StatusItem item("Quendal");
            QtWindowSystem windows(&item);
            auto setup = setupOn(windows, dir);
            // Makes a quit requested by the app end Qt's event loop. runUntilQuit can then carry
            // on to the quit path.
            setup.requestQuit = quitEventLoop;
            Shared::configure(std::move(setup));
            item.show();
            Shared::launch();
            Shared::showWindow(AppPage::features(), true);
            Shared::showDesk();
            // The point of the test is a quit with windows open, so both the main window and the
            // desk must be visible before it is asked for.
            ASSERT_TRUE(Shared::window() && Shared::window()->isVisible());
            ASSERT_TRUE(Shared::desk() && Shared::desk()->isVisible());

            // Should the quit be lost, the loop ends with 1 after a long wait instead of hanging.
            QTimer fallback;
            fallback.setSingleShot(true);
            QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            fallback.start(60000);
            // Here the request is made and its events are processed before the loop starts. Qt's
            // own exit does nothing without a running loop, so runUntilQuit must honour a request
            // that came earlier.
            if (whileStarting) {
                quit();
                QCoreApplication::processEvents();
            } else {
                // A zero timer fires once the loop is turning, which puts the request inside it.
                // With fallback as the context object, the call is dropped if fallback is
                // destroyed first.
                QTimer::singleShot(0, &fallback, quit);
            }
            // 0 is the code of a proper quit; the fallback timer would give 1.
            EXPECT_EQ(runUntilQuit(*shell::Run::current()), 0);
            fallback.stop();
            EXPECT_EQ(Shared::window(), nullptr);
            // The first check shows that the quit path was entered and the second that it went
            // through to the end, not just that the loop stopped.
            const auto& trace = Shared::trace();
            EXPECT_NE(std::find(trace.begin(), trace.end(), "quit.begin"), trace.end());
            EXPECT_EQ(trace.back(), "shared.release");
            item.hide();
        }
        runtime::install(nullptr);
        std::filesystem::remove_all(dir);
    }
}

// Starts the server, checks that DISPLAY names it and that its process exists, stops it, and
// leaves the environment as it was.
TEST(XvfbServerTest, StartsADisplayAndStopsIt) {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    // The text is copied because starting the server changes DISPLAY, after which the pointer from
    // getenv may no longer hold the old value. From then on the pointer serves just to tell
    // whether the variable was set.
    const char* saved = getenv("DISPLAY");
    const std::string savedDisplay = saved ? saved : "";
    {
        XvfbServer x;
        std::string error;
        ASSERT_TRUE(x.start(&error)) << error;
        EXPECT_EQ(std::string(getenv("DISPLAY")), x.display());
        // Signal 0 sends nothing; kill then just reports whether the process exists and may be
        // signalled.
        EXPECT_EQ(kill(x.pid(), 0), 0);
        x.stop();
        EXPECT_FALSE(x.running());
    }
    // Also fails if the server has ended but was not waited for, so stop must collect its exit
    // status.
    EXPECT_FALSE(hasChildProcesses());
    // A variable that was not set is removed again and not left empty, as the two mean different
    // things to programs that read it.
    if (saved) setenv("DISPLAY", savedDisplay.c_str(), 1);
    else unsetenv("DISPLAY");
}

namespace {

// Tests a node before its children and stops taking matches after the first, so the outermost
// match in tree order is returned, or null.
const viewkit::Node* findNode(const viewkit::Node& n, const viewkit::Query& q) {
    if (q.matches(n)) return &n;
    const viewkit::Node* hit = nullptr;
    n.forEachChild([&](const viewkit::Node& c) {
        if (!hit) hit = findNode(c, q);
    });
    return hit;
}

// Does not settle the host, so the caller pumps events first or may be given a widget of an older
// state. Null means no root, no match or no widget.
QWidget* widgetFor(viewkitqt::QtHost& host, const viewkit::Query& q) {
    const viewkit::Node* root = host.host().root();
    const viewkit::Node* n = root ? findNode(*root, q) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

// Fails on a null target, which lets callers pass a lookup straight in. It does not pump events
// afterwards; the effect of the click is there once the caller has settled.
void clickCenter(QWidget* target) {
    ASSERT_NE(target, nullptr);
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
}

} // namespace

// Shows the sheet in a window of its own, with a recipe store and without Shared, and follows an
// edit from the keyboard to the saved recipe.
TEST(QtShellTest, RenameSheetTakesRealTypingAndClicks) {
    app();
    runtime::TestRuntime rt;
    const auto dir = freshDir("rename");
    quendalkit::RecipeStore store(dir / "recipes.json");
    const auto home = *store.create("Home", "house", {});
    viewkitqt::QtWindow window("Edit recipe", {520, 260});
    // The sheet works on the store through its environment. The store is declared before the
    // window, so it outlives the sheet.
    window.host().setRoot(viewkit::make<recipesapp::RenameRecipeSheet>(home).environmentObject(store));
    window.show(true);
    // Key presses reach a widget through the window's keyboard focus, so the window has to be
    // active before the typing starts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            rt.runUntilIdle();
            window.host().settle();
            QApplication::processEvents();
        }
    };
    settle();
    namespace q = viewkit::q;

    QWidget* field = widgetFor(window.host(), q::textField("Name"));
    ASSERT_NE(field, nullptr);
    // The widget of the node wraps the editor, so the line edit itself is looked for among its
    // children.
    auto* edit = field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), "Home");
    clickCenter(edit);
    edit->selectAll();
    // Keys are sent to the window and go to whichever widget has the focus. The click on the field
    // above is what puts it there.
    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(widgetFor(window.host(), q::button("Save"))->isEnabled()); // an empty name is refused
    // Typed with a space at both ends. The saved name is expected to be "Office", so the sheet has
    // to trim what was typed.
    for (char c : std::string(" Office ")) QTest::keyClick(window.widget()->windowHandle(), c);
    settle();
    clickCenter(widgetFor(window.host(), q::label("car")));
    settle();
    QWidget* save = widgetFor(window.host(), q::button("Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isEnabled());
    clickCenter(save);
    settle();
    // Read back from the store by id, so the check is on what was saved and not on what the sheet
    // shows.
    EXPECT_EQ(store.recipe(home.id)->name, "Office");
    EXPECT_EQ(store.recipe(home.id)->symbol, "car");
    std::filesystem::remove_all(dir);
}

// Renders the recipes page (list and details) and both sheets, light and dark, into the folder
// named by QUENDAL_RECIPES_SNAPSHOTS; without it the test does nothing.
TEST(QtShellTest, RecipesPageSnapshots) {
    // An unset variable and an empty one both skip the test, before an app or a folder is made.
    const char* out = std::getenv("QUENDAL_RECIPES_SNAPSHOTS");
    if (!out || !*out) GTEST_SKIP() << "set QUENDAL_RECIPES_SNAPSHOTS to a folder to render";
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("snapshots");
    Shared::configure(setupOn(windows, dir));
    using quendalkit::DeviceSignature;
    const std::vector<DeviceSignature> gear = {
        DeviceSignature::make(DeviceSignature::Kind::audioOutput, "usb-speakers", "Desk Speakers"),
        DeviceSignature::make(DeviceSignature::Kind::display, "6-41-7", "Studio Display"),
        DeviceSignature::make(DeviceSignature::Kind::logitech, "mx", "MX Master 3S"),
    };
    auto& store = Shared::recipes();
    store.create("Travel", "airplane", {"features"});
    store.create("Studio", "music.mic", {"features"});
    // Keeps a copy of this recipe, whose id is needed for the details page and for the rename
    // sheet.
    const auto home = *store.create("Home desk", "house", {"features"}, gear, true);
    store.setNotice("Applied “Home desk”.");
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            QApplication::processEvents();
        }
    };
    // The scheme is changed first and the window settled before drawing, so the picture shows the
    // new colours. The name "recipes-list" gives recipes-list-light.png and recipes-list-dark.png.
    auto shoot = [&](seams::ShellWindow& w, const std::string& name) {
        for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
            w.setColorScheme(scheme);
            settle();
            std::string error;
            const std::string path =
                std::string(out) + "/" + name + (scheme == viewkit::ColorScheme::light ? "-light" : "-dark") + ".png";
            EXPECT_TRUE(w.renderToPNG(path, &error)) << error;
        }
    };
    Shared::showWindow(AppPage::recipes(), true);
    settle();
    ASSERT_NE(Shared::window(), nullptr);
    shoot(*Shared::window(), "recipes-list");
    // Choosing a recipe turns the list into its details. The notice is cleared as well, so it
    // appears in the pictures of the list and not in these.
    Shared::nav().setSelectedRecipe(home.id);
    store.setNotice(std::nullopt);
    shoot(*Shared::window(), "recipes-details");

    // Draws a sheet as the root of a separate window of the given size, so nothing of the main
    // window is in the picture. This window is not one of Shared's, so its host is settled
    // directly.
    auto sheetShot = [&](viewkit::Element content, const std::string& name, viewkit::Size size) {
        viewkitqt::QtWindow window(name, size);
        window.host().setRoot(std::move(content));
        window.show(false);
        for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
            window.setColorScheme(scheme);
            for (int i = 0; i < 4; ++i) {
                rt.runUntilIdle();
                window.host().settle();
                QApplication::processEvents();
            }
            std::string error;
            EXPECT_TRUE(window.renderToPNG(std::string(out) + "/" + name +
                                               (scheme == viewkit::ColorScheme::light ? "-light" : "-dark") + ".png",
                                           &error))
                << error;
        }
    };
    // The callback that answers true is a stub: the sheet is drawn here and nothing in it is
    // clicked.
    sheetShot(viewkit::make<recipesapp::NewRecipeSheet>(
                  gear, [] { return true; }, std::nullopt)
                  .environmentObject(store),
              "new-recipe-sheet", {520, 520});
    sheetShot(viewkit::make<recipesapp::RenameRecipeSheet>(*store.recipe(home.id)).environmentObject(store),
              "rename-sheet", {500, 220});
    Shared::reset();
    std::filesystem::remove_all(dir);
}

// The whole app offscreen: every page in the main window and the drawer, light and dark,
// drawn to PNG in the build folder (Tests/Quendal/tour) to look at; any problem a page reports fails it.
TEST(QtShellTest, TourOfEveryPageInBothWindowsAndAppearances) {
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("tour");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    std::filesystem::create_directories(out);
    // The desk's web as the app starts it, so that the Vennick page shows the seeded shelf.
    shell::WebDesk web;
    std::string webError;
    // The web is started before the app is configured and launched, so it is there for the first
    // load.
    ASSERT_TRUE(web.start(dir, webError)) << webError;
    Shared::configure(setupOn(windows, dir));
    Shared::launch();
    rt.advance(runtime::seconds(5));
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        // The windows already open follow the new appearance.
        windows.setColorScheme(scheme);
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        for (const AppPage& page : AppPage::all()) {
            SCOPED_TRACE(page.storageName() + " " + look);
            Shared::showWindow(page, true);
            rt.advance(runtime::seconds(1));
            // This page loads through the desk's web, which virtual time does not drive, so
            // advancing the clock is not enough. The picture waits until a load has happened and
            // none is under way.
            if (page == AppPage::vennick()) {
                EXPECT_TRUE(rt.waitUntil(
                    [] { return Shared::vennick().loadedOnce.get() && !Shared::vennick().loading.get(); }));
            }
            QApplication::processEvents();
            ASSERT_NE(Shared::window(), nullptr);
            std::string error;
            EXPECT_TRUE(Shared::window()->renderToPNG(
                (out / ("main-" + page.storageName() + "-" + look + ".png")).string(), &error))
                << error;
            for (const auto& p : Shared::window()->problems()) ADD_FAILURE() << "main window: " << p;

            // The section is chosen before the drawer opens, and the drawer is closed at the end
            // of the round, so the next page starts with a drawer opened anew on its own section.
            Shared::nav().openDrawerSection(page);
            Shared::openDrawer();
            rt.advance(runtime::seconds(1));
            QApplication::processEvents();
            ASSERT_NE(Shared::drawer(), nullptr);
            EXPECT_TRUE(Shared::drawer()->renderToPNG(
                (out / ("drawer-" + page.storageName() + "-" + look + ".png")).string(), &error))
                << error;
            for (const auto& p : Shared::drawer()->problems()) ADD_FAILURE() << "drawer: " << p;
            Shared::closeDrawer();
        }
    }
    // The appearance is set for the process and not for one window. The loop ends in dark, so
    // light is put back for the tests that come after.
    viewkitqt::applyAppearance(viewkit::ColorScheme::light);
    // The app quits before the web stops, so it does not lose the web while it is still running.
    Shared::quit();
    web.stop();
    std::filesystem::remove_all(dir);
}

// A sheet and a popover over the main window, light and dark, drawn to PNG with the tour
// (Tests/Quendal/tour): the page behind a sheet is dimmed, and a popover casts a shadow on the
// page, so neither can be taken for part of the page.
TEST(QtShellTest, SheetAndPopoverStandOffThePageInBothAppearances) {
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("sheets");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    std::filesystem::create_directories(out);
    Shared::configure(setupOn(windows, dir));
    Shared::launch();
    rt.advance(runtime::seconds(5));
    Shared::recipes().create("Desk", "desktopcomputer", {"windows"});
    rt.advance(runtime::seconds(1));
    // This change is what the popover lists later. Without a saved change there would be no
    // chevron in the window to click.
    auto gap = Shared::windowModel().settings.get();
    gap.gap = 8;
    Shared::windowModel().settings.set(gap);
    rt.advance(runtime::seconds(3)); // saved into "Desk": the mark lists the change

    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            QApplication::processEvents();
        }
    };
    // Gives back the image as read from the file just written, so the pixel checks judge the same
    // picture a person would look at. A failed render shows up as a null image.
    auto render = [&](const std::string& name) {
        const auto path = out / (name + ".png");
        std::string error;
        EXPECT_TRUE(Shared::window()->renderToPNG(path.string(), &error)) << error;
        return QImage(QString::fromStdString(path.string()));
    };
    // Lightness runs from 0 for black to 1 for white, which lets the same comparison serve both
    // appearances.
    auto lightness = [](const QImage& image, QPoint at) { return image.pixelColor(at).lightnessF(); };

    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        SCOPED_TRACE(look);
        windows.setColorScheme(scheme);
        Shared::showWindow(AppPage::recipes(), true);
        settle();
        auto* host = dynamic_cast<viewkitqt::QtHost*>(&Shared::window()->presenter());
        ASSERT_NE(host, nullptr);
        // The page on its own, drawn anew for each appearance. The checks below compare against it
        // and not against fixed colours, so they hold in light and dark.
        const QImage page = render("sheet-before-" + look);
        ASSERT_FALSE(page.isNull());

        Shared::newRecipe();
        settle();
        ASSERT_EQ(host->presentationWindows().size(), 1u) << "one sheet, on the main window";
        const QImage sheet = render("main-sheet-" + look);
        // A corner of the page, far from the sheet: dimmed behind it.
        const QPoint corner(12, page.height() - 12);
        // The corner must be darker by more than 0.04: a page at 0.95 has to fall below 0.91
        // behind the sheet. The margin keeps a tiny drawing difference from passing as dimming.
        EXPECT_LT(lightness(sheet, corner), lightness(page, corner) - 0.04);
        // The sheet is closed through the navigation state and not by a click. It must be gone
        // before the popover is opened, since the count of presentation windows covers both.
        Shared::nav().setUserSheet(std::nullopt);
        settle();
        EXPECT_TRUE(host->presentationWindows().empty());

        QWidget* chevron = widgetFor(*host, viewkit::q::image("chevron.down"));
        ASSERT_NE(chevron, nullptr) << "the save mark lists the saved change";
        clickCenter(chevron);
        settle();
        ASSERT_EQ(host->presentationWindows().size(), 1u) << "the changes popover";
        QWidget* popover = host->presentationWindows().front();
        const QImage withPopover = render("main-popover-" + look);
        // Just below the popover, on the page: its shadow.
        QWidget* top = chevron->window();
        // The popover is a window of its own, so the point goes through global coordinates to
        // reach the page. It lies three pixels below the middle of the bottom edge: for a popover
        // of 200 by 100 that is (100, 103) in its own coordinates.
        const QPoint below =
            top->mapFromGlobal(popover->mapToGlobal(QPoint(popover->width() / 2, popover->height() + 3)));
        // A popover that reaches the bottom of the window would put the point outside the image,
        // where there is no pixel to compare, so the check is left out then.
        if (below.y() < page.height()) {
            EXPECT_LT(lightness(withPopover, below), lightness(page, below)) << "a shadow under the popover";
        }
        // The reverse of the sheet's check: at the same corner a loss of up to 0.01 is put down to
        // drawing and anything more fails.
        EXPECT_GT(lightness(withPopover, corner), lightness(page, corner) - 0.01) << "a popover does not dim the page";
        popover->hide();
        settle();
        EXPECT_TRUE(host->presentationWindows().empty());
    }
    viewkitqt::applyAppearance(viewkit::ColorScheme::light);
    Shared::quit();
    std::filesystem::remove_all(dir);
}

// The audio pages on a seeded setup, as a desk in use shows them: the equalizer on with a curve,
// apps in the mixer, an effect in each rack, and the microphone processed into Norvane Mic.
TEST(QtShellTest, TourOfTheAudioPagesOnASeededSetup) {
    namespace pa = platform::audio;
    app();
    runtime::TestRuntime rt;
    QtWindowSystem windows;
    const auto dir = freshDir("tour-seeded");
    const std::filesystem::path out = QUENDAL_TOUR_DIR;
    std::filesystem::create_directories(out);
    Shared::configure(setupOn(windows, dir));
    auto& world = Shared::demoMac();
    using platform::permissions::Grant;
    // Both audio grants are in place before the features are switched on and the app is launched,
    // so the engines can get as far as running.
    for (Grant g : {Grant::microphone, Grant::systemAudioRecording})
        world.permissions->set(g, platform::permissions::GrantState::granted);
    auto* hw = world.audio.get();
    const auto speakers = hw->deviceID(pa::demo::builtInSpeakersUID);
    const auto microphone = hw->deviceID(pa::demo::usbHeadsetUID);
    // A hold renders as soon as it starts, as a running device does.
    hw->setStartHook([hw, speakers](pa::ObjectID device) {
        auto uid = audiocore::HAL::string(device, pa::sel::deviceUID, pa::scope::global, *hw);
        if (uid && uid->starts_with("gg.varn.quendal.eq.hold.")) hw->runCycles(speakers, 1);
    });
    Shared::features().setEnabled({quendalkit::Feature::audio, quendalkit::Feature::microphone});
    Shared::launch();
    auto& audio = Shared::audio();
    audio.installDriver();
    // The desk's IO in step with virtual time.
    auto play = [&](double ms) {
        const double step = 512.0 / 48000.0 * 1000.0;
        for (double t = 0; t + 1e-9 < ms; t += step) {
            rt.advance(runtime::milliseconds(std::min(step, ms - t)));
            hw->runCycles(speakers, 1);
            hw->runCycles(microphone, 1);
        }
    };
    play(500);
    // The settings are changed in a copy and set once, so the engines see the finished setup and
    // not the steps on the way. at throws if a band is not there, where an index would go out of
    // range unnoticed.
    auto seeded = audio.settings();
    seeded.eq.enabled = true;
    seeded.eq.defaultProfile.bands.at(1).gainDB = 4;
    seeded.eq.defaultProfile.bands.at(5).gainDB = -3;
    seeded.eq.defaultProfile.bands.at(8).gainDB = 5;
    seeded.eq.dynamics.compressor.enabled = true;
    seeded.mic.sourceUID = std::string(pa::demo::usbHeadsetUID);
    seeded.mic.gate.enabled = true;
    audio.setSettings(seeded);
    // Looks an effect up by its exact name in the catalogue. If it is missing, the failure is
    // recorded and an empty entry is returned, so the test goes on and still draws the pages.
    auto effect = [](const std::string& name) {
        for (const auto& e : audiocore::PluginCatalog::effects(Shared::demoMac().audioUnits))
            if (e.name == name) return e;
        ADD_FAILURE() << "no effect " << name;
        return audiocore::PluginInfo{};
    };
    audio.addPlugin(effect("Delay"), audioapp::PluginTarget::output);
    audio.addPlugin(effect("Parametric Band"), audioapp::PluginTarget::mic);
    audio.enableMic(true);
    // Gives the engines two seconds of sound to start on. The states checked next depend on cycles
    // having run, not just on time having passed.
    play(2000);
    // These checks make sure the pictures show running engines and a filled mixer; pages of a desk
    // at rest would draw without any error too.
    EXPECT_EQ(audio.eqState.get().kind, audioapp::OutputEngine::State::Kind::running);
    EXPECT_TRUE(audio.eqState.get().muted) << "confirmed by sound";
    EXPECT_FALSE(audio.mixApps.get().empty()) << "the mixer has rows";
    EXPECT_EQ(audio.micState.get().kind, audioapp::MicControl::State::Case::running);
    // One app muted: its row is drawn dimmed.
    if (!audio.mixApps.get().empty()) {
        const auto first = audio.mixApps.get().front();
        auto muted = audio.settings();
        muted.mix.set(first.id, 0.6, true, first.name);
        audio.setSettings(muted);
    }

    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        windows.setColorScheme(scheme);
        const std::string look = scheme == viewkit::ColorScheme::light ? "light" : "dark";
        for (const AppPage& page : {AppPage::audio(), AppPage::microphone()}) {
            SCOPED_TRACE(page.storageName() + " " + look);
            Shared::showWindow(page, true);
            // play takes the place of a plain advance here, so sound keeps running through the
            // devices while the page settles and the picture shows a desk in use.
            play(300);
            QApplication::processEvents();
            ASSERT_NE(Shared::window(), nullptr);
            std::string error;
            EXPECT_TRUE(Shared::window()->renderToPNG(
                (out / ("seeded-main-" + page.storageName() + "-" + look + ".png")).string(), &error))
                << error;
            for (const auto& p : Shared::window()->problems()) ADD_FAILURE() << "main window: " << p;
            Shared::nav().openDrawerSection(page);
            Shared::openDrawer();
            play(300);
            QApplication::processEvents();
            ASSERT_NE(Shared::drawer(), nullptr);
            EXPECT_TRUE(Shared::drawer()->renderToPNG(
                (out / ("seeded-drawer-" + page.storageName() + "-" + look + ".png")).string(), &error))
                << error;
            for (const auto& p : Shared::drawer()->problems()) ADD_FAILURE() << "drawer: " << p;
            Shared::closeDrawer();
        }
    }
    viewkitqt::applyAppearance(viewkit::ColorScheme::light);
    Shared::quit();
    std::filesystem::remove_all(dir);
}
