// The demo Mac of a run, the process-wide slots it holds while it lives, the refusal of a model
// asked for with no run, and the order the shell ends its objects in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/AudioHardware.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Network/URLSession.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/System/MainBundle.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Shell/DemoMac.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Shell/Wiring/SharedState.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "ShellFixture.h"
#include "Support/Files.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

namespace {

using shell::DemoMac;
using shell::NoShellRun;
using shell::Shared;
using shelltest::ShellFixture;

// Every service of a demo Mac that is its run's own (all but the three makeDemoMac takes from the
// process when the options give none).
std::vector<std::pair<const char*, const void*>> ownServices(const DemoMac& m) {
    return {{"defaults", m.defaults.get()},
            {"system", m.system.get()},
            {"events", m.events.get()},
            {"poster", m.poster.get()},
            {"hotKeys", m.hotKeys.get()},
            {"keyboard", m.keyboard.get()},
            {"hotKeyCenter", m.hotKeyCenter.get()},
            {"workspace", m.workspace.get()},
            {"windowServer", m.windowServer.get()},
            {"pasteboard", m.pasteboard.get()},
            {"dock", m.dock.get()},
            {"inputSources", m.inputSources.get()},
            {"runner", m.runner.get()},
            {"typing", m.typing.get()},
            {"displays", m.displays.get()},
            {"cameras", m.cameras.get()},
            {"audio", m.audio.get()},
            {"audioUnits", m.audioUnits.get()},
            {"permissions", m.permissions.get()},
            {"processes", m.processes.get()},
            {"hidutil", m.hidutil.get()},
            {"hid", m.hid.get()},
            {"logitech", m.logitech.get()},
            {"keychain", m.keychain.get()},
            {"tv", m.tv.get()}};
}

struct DemoMacRuns : ShellFixture {
    std::filesystem::path secondDir = shelltest::freshDataDir("quendal-second-mac");
    ~DemoMacRuns() override {
        Shared::reset();
        std::filesystem::remove_all(secondDir);
    }
    // A second run of the shell in this process, over a data folder of its own.
    void
    configureSecond(std::function<std::unique_ptr<shell::ProcessSlots>(DemoMac&)> slots = shell::installProcessSlots) {
        Shared::Setup s;
        s.defaults = std::make_shared<platform::defaults::MemoryDefaults>();
        s.system = platform::system::SimulatedSystem::demo();
        s.dataDirectory = secondDir;
        s.windows = &windows;
        s.environment = shelltest::envFrom({});
        s.processSlots = std::move(slots);
        Shared::configure(std::move(s));
    }
};

// Two runs made one after the other in one process share no service of their own: each holds
// the process's slots while it runs, and what one does on its Mac the other never sees.
TEST_F(DemoMacRuns, TwoRunsMadeInTurnShareNothing) {
    configure();
    DemoMac& first = Shared::demoMac();
    const std::shared_ptr<DemoMac> firstKept = std::make_shared<DemoMac>(first); // outlives the run
    EXPECT_EQ(platform::displays::installedDisplays(), first.displays);
    EXPECT_EQ(platform::audio::sharedHardware(), first.audio);
    EXPECT_EQ(platform::permissions::permissions(), first.permissions);
    EXPECT_EQ(platform::events::eventSystem(), first.events);
    Shared::reset();
    // The ended run holds no slot any more.
    EXPECT_EQ(platform::displays::installedDisplays(), nullptr);
    EXPECT_NE(platform::audio::sharedHardware(), firstKept->audio);
    EXPECT_NE(platform::events::eventSystem(), firstKept->events);

    configureSecond();
    DemoMac& second = Shared::demoMac();
    const auto a = ownServices(*firstKept);
    const auto b = ownServices(second);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(a[i].second, nullptr) << a[i].first;
        EXPECT_NE(a[i].second, b[i].second) << a[i].first << " is shared by the two runs";
    }
    EXPECT_EQ(platform::displays::installedDisplays(), second.displays);
    EXPECT_EQ(platform::hid::sharedService(), second.hid);
    EXPECT_EQ(platform::processes::childProcesses(), second.processes);

    // What the first Mac does stays on it.
    const auto display = firstKept->displays->onlineIDs().front();
    firstKept->displays->setOverlay(display, platform::displays::EncodedRGB{1, 0, 0});
    for (const auto& screen : second.displays->screens()) EXPECT_FALSE(screen.overlay) << screen.name;
    firstKept->permissions->set(platform::permissions::Grant::camera, platform::permissions::GrantState::granted);
    EXPECT_NE(second.permissions->state(platform::permissions::Grant::camera),
              platform::permissions::GrantState::granted);
    firstKept->defaults->set("lastRun", std::string("first"));
    EXPECT_FALSE(second.defaults->string("lastRun").has_value());

    // Neither Mac's desk is the process's.
    for (const DemoMac* m : {firstKept.get(), &second}) {
        EXPECT_NE(m->workspace, platform::workspace::sharedWorkspace());
        EXPECT_NE(m->windowServer, platform::accessibility::sharedWindowServer());
        EXPECT_NE(m->pasteboard, platform::pasteboard::generalPasteboard());
        EXPECT_NE(m->dock, platform::dock::sharedDock());
    }
    // Each starts on the desk's apps and windows, and an app launched, a window opened, a
    // string copied, a Dock notification, a key mapping set through hidutil or an input source
    // selected on the first Mac never reaches the second.
    auto firstWorkspace = std::dynamic_pointer_cast<platform::workspace::SimulatedWorkspace>(firstKept->workspace);
    ASSERT_TRUE(firstWorkspace);
    EXPECT_EQ(second.workspace->runningApplications().size(), firstWorkspace->runningApplications().size());
    EXPECT_EQ(second.windowServer->windowList().size(), firstKept->windowServer->windowList().size());
    const auto elsewhere = firstWorkspace->launch(std::string("com.example.elsewhere"), std::string("Elsewhere"));
    firstKept->windowServer->addApplication(elsewhere.pid);
    platform::accessibility::WindowSpec window;
    window.title = "Only on the first";
    window.frame = {100, 100, 400, 300};
    firstKept->windowServer->openWindow(elsewhere.pid, window);
    const auto running = second.workspace->runningApplications();
    EXPECT_TRUE(std::none_of(running.begin(), running.end(),
                             [](const auto& a) { return a.bundleIdentifier == "com.example.elsewhere"; }));
    const auto listed = second.windowServer->windowList();
    EXPECT_TRUE(
        std::none_of(listed.begin(), listed.end(), [](const auto& w) { return w.name == "Only on the first"; }));
    const auto firstListed = firstKept->windowServer->windowList();
    EXPECT_TRUE(std::any_of(firstListed.begin(), firstListed.end(),
                            [](const auto& w) { return w.name == "Only on the first"; }));

    firstKept->pasteboard->clearContents();
    firstKept->pasteboard->setString("copied on the first", platform::pasteboard::kTypeString);
    EXPECT_EQ(firstKept->pasteboard->string(), std::optional<std::string>("copied on the first"));
    EXPECT_NE(second.pasteboard->string(), std::optional<std::string>("copied on the first"));

    auto notify = firstKept->dock->lookupNotificationFunction();
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify("com.apple.expose.awake", 0), 0);
    auto secondDock = std::dynamic_pointer_cast<platform::dock::SimulatedDock>(second.dock);
    ASSERT_TRUE(secondDock);
    EXPECT_TRUE(secondDock->received().empty());

    ASSERT_TRUE(
        firstKept->runner->run("/usr/bin/hidutil", {"property", "--set", R"({"UserKeyMapping":[]})"}).succeeded());
    EXPECT_EQ(second.runner->run("/usr/bin/hidutil", {"property", "--get", "UserKeyMapping"}).output, "(null)\n");

    const auto before = second.inputSources->current();
    ASSERT_TRUE(before);
    const auto sources = firstKept->inputSources->list();
    const auto other = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id != before->id; });
    ASSERT_NE(other, sources.end());
    static_cast<void>(firstKept->inputSources->enable(other->id));
    ASSERT_EQ(firstKept->inputSources->select(other->id), platform::keyboard::SelectResult::ok);
    EXPECT_EQ(firstKept->inputSources->current()->id, other->id);
    EXPECT_EQ(second.inputSources->current()->id, before->id);
}

// The demo Mac reaches the outside through the run's session, asked for when the Mac is made
// (the app starts its web in between), never the process's.
TEST_F(DemoMacRuns, TheMacTakesTheRunsSessionWhenItIsMade) {
    Shared::Setup s;
    s.defaults = defaults;
    s.dataDirectory = dir;
    s.environment = shelltest::envFrom({});
    s.processSlots = shell::installProcessSlots;
    std::shared_ptr<platform::network::URLSession> web;
    int asked = 0;
    s.session = [&] {
        ++asked;
        return web;
    };
    Shared::configure(std::move(s));
    EXPECT_EQ(asked, 0) << "asked before the Mac was made";
    web = std::make_shared<platform::network::URLSession>(platform::network::URLSession::Configuration{});
    EXPECT_EQ(Shared::demoMac().session, web);
    static_cast<void>(Shared::demoMac());
    EXPECT_EQ(asked, 1);
    EXPECT_NE(platform::network::sharedSession(), web);
}

// Where the setup hands no user defaults, each data folder that was given is a Mac of its own
// with its own: a new one takes nothing from the configuration folder, which the run never
// writes, and one set up before (when every run kept them there) takes a copy once. A plain run
// keeps them in the configuration folder as it always has.
TEST_F(DemoMacRuns, EachGivenDataFolderKeepsItsOwnUserDefaults) {
    using quendalkit::Feature;
    const auto config = secondDir / "config";
    const auto shared = config / "Quendal" / "defaults.json";
    {
        platform::defaults::FileDefaults other(shared);
        ASSERT_TRUE(other.set(quendalkit::FeatureStore::defaultsKey, support::JSONValue(support::JSONArray{})));
    }
    const auto sharedBefore = support::files::read(shared).value_or("");
    auto start = [&](const std::filesystem::path& data, bool given) {
        Shared::Setup s;
        if (given) s.dataDirectory = data;
        s.system = platform::system::SimulatedSystem::demo();
        s.environment = given ? shelltest::envFrom({{"XDG_CONFIG_HOME", config.string()}})
                              : shelltest::envFrom({{"XDG_CONFIG_HOME", config.string()},
                                                    {"XDG_DATA_HOME", data.parent_path().string()}});
        s.processSlots = shell::installProcessSlots;
        Shared::reset();
        shellRun.reset();
        shellRun = std::make_shared<shell::Run>(std::move(s));
    };
    const auto fresh = dir / "fresh", setUp = dir / "set up", plain = dir / "plain" / "Quendal";
    start(fresh, true);
    EXPECT_TRUE(Shared::features().isEnabled(Feature::clipboard)) << "a new folder took another's features";
    Shared::features().setEnabled(Feature::clipboard, false);
    EXPECT_TRUE(std::filesystem::exists(fresh / "Simulated Mac" / "defaults.json"));
    start(fresh, true);
    EXPECT_FALSE(Shared::features().isEnabled(Feature::clipboard)) << "its own defaults outlive the run";
    EXPECT_TRUE(Shared::features().isEnabled(Feature::audio));

    shelltest::storeCompletedSetup(setUp);
    start(setUp, true);
    EXPECT_FALSE(Shared::features().isEnabled(Feature::audio)) << "a folder set up before keeps its features";
    Shared::features().setEnabled(Feature::audio, true);
    start(setUp, true);
    EXPECT_TRUE(Shared::features().isEnabled(Feature::audio)) << "copied once, then its own";

    start(plain, false);
    ASSERT_FALSE(shellRun->dataDirectoryGiven());
    EXPECT_FALSE(Shared::features().isEnabled(Feature::audio)) << "the plain run reads the configuration folder";
    Shared::reset();
    shellRun.reset();
    EXPECT_EQ(support::files::read(shared).value_or(""), sharedBefore)
        << "a run on a given folder wrote the shared file";
}

// The Mac's privacy database keeps the grants of the bundle the run was handed, not of the
// process's.
TEST_F(DemoMacRuns, ThePrivacyDatabaseKeepsTheGrantsOfTheRunsBundle) {
    appBundle.identifier = "test.another.build";
    configure();
    EXPECT_EQ(Shared::demoMac().permissions->bundleIdentifier(), "test.another.build");
    EXPECT_NE(platform::system::mainBundle().identifier, appBundle.identifier);
}

// A model asked for with no run of the shell is refused by name, and nothing of it is made.
TEST_F(DemoMacRuns, AModelAskedForWithNoRunIsRefusedByName) {
    struct Asked {
        const char* name;
        void (*ask)();
    };
    const Asked asked[] = {
        {"the demo Mac", [] { static_cast<void>(Shared::demoMac()); }},
        {"the display model", [] { static_cast<void>(Shared::displayModel()); }},
        {"the audio model", [] { static_cast<void>(Shared::audio()); }},
        {"the input controller", [] { static_cast<void>(Shared::input()); }},
    };
    auto refused = [&](const char* when) {
        for (const auto& a : asked) {
            try {
                a.ask();
                ADD_FAILURE() << a.name << " was made " << when;
            } catch (const NoShellRun& e) {
                EXPECT_NE(std::string(e.what()).find(a.name), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(platform::displays::installedDisplays(), nullptr) << when;
    };
    Shared::reset();
    refused("before configure");
    configure();
    static_cast<void>(Shared::displayModel());
    Shared::reset();
    refused("after reset");
}

// Two runs alive side by side in one process: the hooks each run's makings handed its models
// reach that run's own objects, not those of the newest run (the one the Shared face follows),
// and go on doing so once the newer run has gone and no run is current; the page the first
// run's main window draws reaches the first run too.
TEST_F(DemoMacRuns, EachRunsHooksReachItsOwnRunsObjects) {
    using quendalkit::Feature;
    configure();
    shell::Run& first = *shellRun;
    auto& firstVenue = first.vennick();
    Shared::Setup s;
    s.defaults = std::make_shared<platform::defaults::MemoryDefaults>();
    s.system = platform::system::SimulatedSystem::demo();
    s.dataDirectory = secondDir;
    s.environment = shelltest::envFrom({});
    auto second = std::make_shared<shell::Run>(std::move(s)); // no process slot: the first holds them
    auto& secondVenue = second->vennick();
    ASSERT_EQ(shell::Run::current(), second.get());
    ASSERT_TRUE(first.features().isEnabled(Feature::clipboard));
    second->features().setEnabled(Feature::clipboard, false);

    auto reachesItsOwn = [](shell::Run& run, vennickapp::VennickController& venue, bool clipboardOn,
                            const char* which) {
        const auto& takes = venue.takeHooks();
        EXPECT_EQ(takes.featureEnabled(Feature::clipboard), clipboardOn) << which;
        EXPECT_EQ(takes.presets(), &run.presets()) << which;
        EXPECT_EQ(takes.saveBar().get(), &run.saveBar()) << which;
        EXPECT_EQ(venue.recipeStore(), &run.recipes()) << which;
        const auto onboarding = shell::wiring::onboardingShell(run);
        EXPECT_EQ(&onboarding.recipes(), &run.recipes()) << which;
        EXPECT_EQ(onboarding.features().isEnabled(Feature::clipboard), clipboardOn) << which;
        EXPECT_EQ(shell::wiring::onboardingMac(run).workspace, run.demoMac().workspace) << which;
    };
    reachesItsOwn(first, firstVenue, true, "the first run, beside a newer one");
    reachesItsOwn(*second, secondVenue, false, "the newer run");

    // The welcome page the first run's main window draws applies its proposal to the first run's
    // recipes and copies its report onto the first run's Mac, not the newer run's.
    first.showWindow(seams::AppPage::welcome(), true);
    auto* shown = dynamic_cast<shelltest::HeadlessWindow*>(first.window());
    ASSERT_NE(shown, nullptr);
    auto& page = shown->host();
    page.settle();
    const std::size_t firstRecipes = first.recipes().recipes().size();
    const std::size_t secondRecipes = second->recipes().recipes().size();
    page.press(viewkit::q::button("Scan my setup"));
    page.press(viewkit::q::button("See the proposed setup"));
    page.find(viewkit::q::containing("Apply ")).press();
    EXPECT_EQ(first.recipes().recipes().size(), firstRecipes + 1) << "the first run's recipes";
    EXPECT_EQ(second->recipes().recipes().size(), secondRecipes) << "the newer run's recipes";
    page.press(viewkit::q::button("Continue"));
    first.demoMac().pasteboard->clearContents();
    second->demoMac().pasteboard->clearContents();
    page.press(viewkit::q::button("Copy"));
    EXPECT_TRUE(first.demoMac().pasteboard->string().has_value()) << "the first run's Mac";
    EXPECT_FALSE(second->demoMac().pasteboard->string().has_value()) << "the newer run's Mac";
    second.reset();
    ASSERT_EQ(shell::Run::current(), nullptr);
    reachesItsOwn(first, firstVenue, true, "the first run, once the newer one has gone");
    first.end();
}

// What a test sees of a run's objects as the run ends: each object with the step of the ending
// that ends it, and just after each step, which of them are still alive.
struct EndingWatch {
    struct Watched {
        std::string end; // the step of the ending that ends it
        std::function<bool()> alive;
        bool aliveAtItsEnd = false; // its end's step runs just before it goes (the main window's)
    };
    std::vector<Watched> objects;
    std::vector<std::string> steps;
    std::vector<std::vector<bool>> alive; // after each step, per object

    template <class T> void add(std::string end, const std::shared_ptr<T>& object) {
        objects.push_back({std::move(end), [w = std::weak_ptr<T>(object)] { return !w.expired(); }});
    }
    template <class T> void add(std::string end, const std::unique_ptr<T>& object) {
        objects.push_back({std::move(end), [&object] { return object != nullptr; }});
    }
    // The run's objects, a few of each stage, by the step that ends them, in the order they are made.
    void addStages(shell::Shared::Models& m) {
        add("the window navigation", m.nav);
        add("the shortcut recorders", m.shortcutRecording);
        add("the venue state", m.venue);
        add("the update controller", m.updates);
        add("the demo Mac", m.world);
        add("the demo Mac", m.processSlots);
        add("the backups", m.backups);
        add("the feature store", m.features);
        add("the audio model", m.audio);
        add("the window model", m.windowModel);
        add("the input controller", m.input);
        add("the display model", m.model);
        add("the clipboard history", m.clipboard);
        add("the recipe store", m.recipeStore);
        add("the typing language", m.typingLanguage);
        add("the save bar", m.saveBar);
        add("the saved copies", m.presets);
        add("the connected gear", m.gear);
        add("the backups' update check", m.backupUpdates);
        add("the setup checks", m.setupChecks);
        add("the setup controller", m.setupController);
        add("the venue controller", m.vennick);
    }
    void addMainWindow(const shelltest::HeadlessWindow& window) {
        objects.push_back({"main window", [life = window.life()] { return !life.expired(); }, true});
    }
    EndingWatch() {
        Shared::watchEndings([this](const std::string& step) {
            steps.push_back(step);
            std::vector<bool> now;
            for (const auto& o : objects) now.push_back(o.alive());
            alive.push_back(std::move(now));
        });
    }
    ~EndingWatch() { Shared::watchEndings(nullptr); }
    EndingWatch(const EndingWatch&) = delete;
    EndingWatch& operator=(const EndingWatch&) = delete;

    std::size_t stepOf(const std::string& end) const {
        return static_cast<std::size_t>(std::find(steps.begin(), steps.end(), end) - steps.begin());
    }
    // Whether the object `k` was alive just after the step `i`.
    bool aliveAfter(std::size_t k, std::size_t i) const { return alive[i][k]; }
};

// The shell ends its objects in the order of making reversed, whatever was asked for first:
// the main window leaves the window server, the venue client stops, then the setup's work, the
// display reads drain, and the input engines and then the audio engines stop. Each object is
// alive until the step that ends it and gone after it, every object made before it still alive.
TEST_F(DemoMacRuns, EndsInTheReverseOfTheOrderOfMakingWhateverWasAskedFirst) {
    configure();
    static_cast<void>(Shared::audio());
    static_cast<void>(Shared::vennick());
    static_cast<void>(Shared::displayModel());
    static_cast<void>(Shared::setupController());
    static_cast<void>(Shared::input());
    Shared::showWindow(seams::AppPage::recipes(), true);
    // The display reads of the start answered (one in flight holds the display model).
    rt.advance(runtime::seconds(5));
    const std::vector<std::string> made = Shared::made();
    ASSERT_EQ(made.back(), "the venue controller");
    EndingWatch watch;
    watch.addStages(*shellRun->live());
    watch.addMainWindow(mainWindow());
    Shared::reset();
    // What shows the models first, then every stage, the last made first.
    std::vector<std::string> expected = {"window hooks", "window timer", "main window"};
    expected.insert(expected.end(), made.rbegin(), made.rend());
    EXPECT_EQ(Shared::endings(), expected);
    EXPECT_EQ(platform::displays::installedDisplays(), nullptr);

    // The steps as this test knows them: the window's, then the objects' ends, the last made first.
    std::vector<std::string> steps = {"window hooks", "window timer"};
    for (auto o = watch.objects.rbegin(); o != watch.objects.rend(); ++o)
        if (std::find(steps.begin(), steps.end(), o->end) == steps.end()) steps.push_back(o->end);
    ASSERT_EQ(watch.steps, steps);
    for (std::size_t k = 0; k < watch.objects.size(); ++k) {
        const auto& o = watch.objects[k];
        const std::size_t own = watch.stepOf(o.end);
        for (std::size_t i = 0; i < watch.steps.size(); ++i) {
            const bool shouldLive = i < own || (i == own && o.aliveAtItsEnd);
            EXPECT_EQ(watch.aliveAfter(k, i), shouldLive)
                << o.end << (shouldLive ? " is gone" : " is still alive") << " after " << watch.steps[i];
        }
    }
}

// What each end needs still alive as it runs, whatever the order of the stages says: the main
// window's views show the models; the venue controller takes into the recipes through the save
// bar; the setup controller checks the feature models; the save bar and the saved copies write
// into the recipe store; the connected gear watches the audio and display models; every feature
// model runs on the demo Mac's services.
TEST_F(DemoMacRuns, EachEndFindsWhatItNeedsStillAlive) {
    configure();
    static_cast<void>(Shared::vennick());
    Shared::showWindow(seams::AppPage::features(), true);
    rt.runUntilIdle();
    EndingWatch watch;
    watch.addStages(*shellRun->live());
    watch.addMainWindow(mainWindow());
    const std::pair<const char*, std::vector<const char*>> needs[] = {
        {"main window",
         {"the display model", "the audio model", "the recipe store", "the setup controller", "the venue controller",
          "the venue state", "the window navigation"}},
        {"the venue controller",
         {"the recipe store", "the save bar", "the saved copies", "the display model", "the feature store",
          "the venue state", "the update controller"}},
        {"the setup controller",
         {"the setup checks", "the audio model", "the input controller", "the display model", "the recipe store"}},
        {"the connected gear", {"the audio model", "the display model"}},
        {"the save bar", {"the recipe store"}},
        {"the saved copies", {"the recipe store"}},
        {"the typing language", {"the recipe store", "the demo Mac"}},
        {"the recipe store", {"the backups"}},
        {"the clipboard history", {"the demo Mac"}},
        {"the display model", {"the demo Mac"}},
        {"the input controller", {"the demo Mac"}},
        {"the window model", {"the demo Mac"}},
        {"the audio model", {"the demo Mac"}},
    };
    Shared::reset();
    for (const auto& [end, needed] : needs) {
        const std::size_t at = watch.stepOf(end);
        ASSERT_LT(at, watch.steps.size()) << end << " never ran";
        for (const char* other : needed) {
            for (std::size_t k = 0; k < watch.objects.size(); ++k) {
                if (watch.objects[k].end != other) continue;
                EXPECT_TRUE(watch.aliveAfter(k, at)) << end << " ran without " << other;
            }
        }
    }
}

} // namespace

namespace {

// Asking for a model makes it and every model above it, in the one order, whichever is asked
// for first: the backups (which put back an interrupted restore) come before every model that
// reads settings, and the venue controller, which connects the shelf, only when it is asked for.
TEST_F(DemoMacRuns, AskingForAnyModelMakesEveryModelAboveItInOneOrder) {
    configure();
    static_cast<void>(Shared::setupController());
    const std::vector<std::string> all = Shared::made();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "the setup controller");
    EXPECT_EQ(Shared::vennickIfMade(), nullptr);
    auto at = [&](const std::string& name) { return std::find(all.begin(), all.end(), name) - all.begin(); };
    for (const char* model :
         {"the feature store", "the audio model", "the input controller", "the display model", "the recipe store"}) {
        EXPECT_LT(at("the demo Mac"), at(model)) << model;
        EXPECT_LT(at("the backups"), at(model)) << model;
    }
    Shared::reset();

    // Another run asks in another order and makes the same models in the same order.
    configureSecond();
    static_cast<void>(Shared::input());
    std::vector<std::string> made = Shared::made();
    EXPECT_EQ(made.back(), "the input controller");
    EXPECT_TRUE(std::equal(made.begin(), made.end(), all.begin())) << "not the start of the one order";
    static_cast<void>(Shared::nav());
    EXPECT_EQ(Shared::made(), made) << "a model above is made already";
    static_cast<void>(Shared::setupController());
    EXPECT_EQ(Shared::made(), all);
}

// What a making runs may ask only for what is made before it: the demo Mac's slots asking for the
// audio model are refused by name, and the audio model is not made on the way.
TEST_F(DemoMacRuns, AMakingThatAsksForAModelMadeAfterItIsRefused) {
    configureSecond([](DemoMac& mac) {
        static_cast<void>(Shared::audio());
        return shell::installProcessSlots(mac);
    });
    try {
        static_cast<void>(Shared::demoMac());
        ADD_FAILURE() << "the demo Mac was made asking for the audio model";
    } catch (const shell::MadeOutOfOrder& e) {
        EXPECT_STREQ(e.what(), "the demo Mac asked for the audio model, which is made after it");
    }
    // Nothing half set: the demo Mac, half made, and the stages made on the way to it have ended,
    // the last first.
    EXPECT_EQ(Shared::made(), std::vector<std::string>{});
    const std::vector<std::string> ended = {"the demo Mac", "the update controller", "the venue state",
                                            "the shortcut recorders", "the window navigation"};
    EXPECT_EQ(Shared::endings(), ended);
}

} // namespace
