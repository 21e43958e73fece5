#include <gtest/gtest.h>

#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Permissions/Permissions.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "HeadlessWindows.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/App.h"
#include "Quendal/Shell/DiagnosticsReport.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/Views.h"

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using shelltest::HeadlessWindow;
using shelltest::HeadlessWindows;
namespace q = viewkit::q;

#include "ShellFixture.h"

using shelltest::envFrom;
using shelltest::ShellFixture;

// ---- pages, environment, versions

TEST(AppPageTest, StorageNamesRoundTripAndUnknownNamesAreNone) {
    for (const AppPage& p : AppPage::all()) EXPECT_EQ(AppPage::named(p.storageName()), p);
    EXPECT_EQ(AppPage::features().storageName(), "features");
    EXPECT_EQ(AppPage::named("Features"), std::nullopt);
    EXPECT_EQ(AppPage::named(""), std::nullopt);
    EXPECT_EQ(AppPage::all().front(), AppPage::features());
    EXPECT_EQ(AppPage::named("audio"), AppPage::audio());
    EXPECT_EQ(AppPage::audio().title(), "Audio");
    EXPECT_EQ(AppPage::audio().symbol(), "slider.vertical.3");
}

TEST(ShellEnvironmentTest, ReadsTheVariables) {
    struct Case {
        std::map<std::string, std::string> vars;
        bool demo, noStart, debugWindow;
    };
    const Case cases[] = {
        {{}, false, false, false},
        {{{"QUENDAL_DEMO", "1"}}, false, false, false},                           // no data folder: no demo
        {{{"QUENDAL_DEMO", "1"}, {"QUENDAL_DATA_DIR", ""}}, false, false, false}, // an empty one neither
        {{{"QUENDAL_DEMO", "1"}, {"QUENDAL_DATA_DIR", "/tmp/q"}}, true, false, false},
        {{{"QUENDAL_DEMO", "yes"}, {"QUENDAL_DATA_DIR", "/tmp/q"}}, false, false, false},
        {{{"QUENDAL_NO_START", "1"}, {"KVT_DEBUG_WINDOW", "1"}}, false, true, true},
        {{{"QUENDAL_NO_START", "0"}, {"KVT_DEBUG_WINDOW", "true"}}, false, false, false},
    };
    for (const auto& c : cases) {
        const auto e = envFrom(c.vars);
        EXPECT_EQ(e.demo, c.demo);
        EXPECT_EQ(DemoData::isOn(e), c.demo);
        EXPECT_EQ(e.noStart, c.noStart);
        EXPECT_EQ(e.debugWindow, c.debugWindow);
    }
    auto e = envFrom({{"KVT_SNAPSHOT", ""},
                      {"QUENDAL_PAGE", "features"},
                      {"QUENDAL_APPEARANCE", "dark"},
                      {"NORVANE_WINDOW_SIZE", "1024x700"},
                      {"QUENDAL_VIEW", "drawer"}});
    EXPECT_EQ(e.snapshotPath, "snapshot.png"); // present with an empty value counts
    EXPECT_EQ(e.page, AppPage::features());
    EXPECT_EQ(e.appearance, viewkit::ColorScheme::dark);
    EXPECT_EQ(e.windowSize, (viewkit::Size{1024, 700}));
    EXPECT_TRUE(e.snapshotDrawer);
    e = envFrom({{"QUENDAL_PAGE", "nowhere"}, {"NORVANE_WINDOW_SIZE", "12x12"}});
    EXPECT_EQ(e.page, std::nullopt);
    EXPECT_EQ(e.unknownPage, "nowhere");
    EXPECT_EQ(e.windowSize, std::nullopt);
    EXPECT_EQ(e.displayTab, std::nullopt);
    EXPECT_FALSE(e.fakeDisplays);
    EXPECT_EQ(e.resourcesDirectory, std::nullopt);
    EXPECT_EQ(e.serviceURL, std::nullopt);
    EXPECT_EQ(e.home, std::nullopt);
    e = envFrom({{"QUENDAL_SERVICE_URL", "https://norvane.test/"}, {"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}});
    EXPECT_EQ(e.serviceURL, "https://norvane.test/");
    EXPECT_EQ(e.home, "/home/ann");
    EXPECT_EQ(e.dataHome, std::nullopt) << "empty counts as unset";
    e = envFrom({{"KVT_TAB", "Match"}, {"KVT_FAKE", "1"}, {"QUENDAL_RESOURCES_DIR", "/opt/res"}});
    EXPECT_EQ(e.displayTab, "Match");
    EXPECT_TRUE(e.fakeDisplays);
    EXPECT_EQ(e.resourcesDirectory, "/opt/res");
    e = envFrom({{"KVT_FAKE", "yes"}, {"QUENDAL_RESOURCES_DIR", ""}});
    EXPECT_FALSE(e.fakeDisplays);
    EXPECT_EQ(e.resourcesDirectory, std::nullopt);
    for (const char* bad : {"", "900", "900x", "x600", "-900x600", "900x600x2", "99999999x600"})
        EXPECT_EQ(ShellEnvironment::parseSize(bad), std::nullopt) << bad;
}

TEST(AppInfoTest, VersionAndBuildComeFromTheBuild) {
    EXPECT_EQ(AppVersion::built().version, "1.0.0");
    EXPECT_FALSE(AppVersion::built().build.empty());
    // A bundle's own strings, and the stand-ins for one that has none.
    EXPECT_EQ(AppVersion::of({"gg.varn.quendal", "/Applications/Norvane.app", "2.5", "77"}), (AppVersion{"2.5", "77"}));
    EXPECT_EQ(AppVersion::of(platform::system::MainBundle{}), (AppVersion{"dev", "0"}));
}

// ---- shared objects and windows

using SharedTest = ShellFixture;

TEST_F(SharedTest, SharedObjectsAreMadeOnceOnFirstUse) {
    configure();
    auto& features = Shared::features();
    EXPECT_EQ(&features, &Shared::features());
    EXPECT_EQ(&Shared::nav(), &Shared::nav());
    EXPECT_EQ(&Shared::setupController(), &Shared::setupController());
    EXPECT_EQ(&Shared::updates(), &Shared::updates());
    EXPECT_EQ(Shared::dataDirectory(), dir);
    EXPECT_EQ(Shared::window(), nullptr); // no window before one is asked for
    EXPECT_TRUE(windows.made.empty());
    EXPECT_EQ(features.enabledInOrder().size(), 6u);
}

// Before configure and after reset the shell refuses: nothing is made over the data folder the
// process's environment names (the user's own, in the app).
TEST_F(SharedTest, RefusesToRunUnconfiguredAndTouchesNoDataFolder) {
    const auto unconfigured = dir / "unconfigured";
    const char* before = std::getenv("QUENDAL_DATA_DIR");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("QUENDAL_DATA_DIR", unconfigured.c_str(), 1);
    auto refusesEverything = [&](const char* when) {
        EXPECT_THROW(Shared::demoMac(), std::logic_error) << when;
        EXPECT_THROW(Shared::features(), std::logic_error) << when;
        EXPECT_THROW(Shared::dataDirectory(), std::logic_error) << when;
        EXPECT_THROW(Shared::showWindow(std::nullopt, false), std::logic_error) << when;
        EXPECT_FALSE(std::filesystem::exists(unconfigured)) << when;
    };
    Shared::reset();
    refusesEverything("before configure");
    configure();
    EXPECT_EQ(Shared::dataDirectory(), dir);
    Shared::reset();
    refusesEverything("after reset");
    if (saved) ::setenv("QUENDAL_DATA_DIR", saved->c_str(), 1);
    else ::unsetenv("QUENDAL_DATA_DIR");
}

namespace {

// Sets process variables for one test and puts back what was there.
struct ProcessVariables {
    std::map<std::string, std::optional<std::string>> saved;
    explicit ProcessVariables(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
            ::unsetenv(n);
        }
    }
    ~ProcessVariables() {
        for (const auto& [n, v] : saved)
            if (v) ::setenv(n.c_str(), v->c_str(), 1);
            else ::unsetenv(n.c_str());
    }
};

struct RunSwitches : ShellFixture {
    // A run whose data folder is `data` (empty: the environment's, else the standard one).
    void configureWith(ShellEnvironment env, std::filesystem::path data) {
        shelltest::storeCompletedSetup(dir);
        Shared::Setup s;
        s.defaults = defaults;
        s.system = std::make_shared<platform::system::SimulatedSystem>(macSystem);
        s.dataDirectory = std::move(data);
        s.windows = &windows;
        s.environment = std::move(env);
        s.processSlots = shell::installProcessSlots;
        Shared::configure(std::move(s));
    }
    bool displayPageShows(const viewkit::Query& query) {
        Shared::showWindow(AppPage::display(), false);
        rt.advance(runtime::seconds(1));
        return mainWindow().host().exists(query);
    }
};

} // namespace

// The run takes its switches from the record it is made with, the process's environment holding
// none of them: the data folder, the display model's fake transport and the display page's
// first tab.
TEST_F(RunSwitches, ASwitchInTheRecordReachesTheRun) {
    ProcessVariables none({"QUENDAL_DATA_DIR", "KVT_FAKE", "KVT_TAB"});
    configureWith(envFrom({{"QUENDAL_DATA_DIR", dir.string()}, {"KVT_FAKE", "1"}, {"KVT_TAB", "Log"}}), {});
    EXPECT_EQ(Shared::dataDirectory(), dir);
    EXPECT_EQ(Shared::displayDirectory(), dir / "Pellowrand");
    EXPECT_EQ(Shared::displayModel().transport()->kind(), displaycore::TransportKind::fake);
    EXPECT_TRUE(displayPageShows(q::button("Export redacted"))) << "the display page opens on its Log tab";
}

// What main read is the run's environment: a switch set in the process's environment after that
// read reaches neither the run made from the record nor the folders it would be made over.
TEST_F(RunSwitches, ASwitchSetInTheProcessAfterMainsReadDoesNotReachTheRun) {
    ProcessVariables kept({"QUENDAL_DATA_DIR", "QUENDAL_MAC_ROOT", "KVT_FAKE", "KVT_TAB", "XDG_DATA_HOME"});
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    const ShellEnvironment read = ShellEnvironment::fromProcess(); // main's read
    ::setenv("QUENDAL_DATA_DIR", (dir / "later").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "later-xdg").c_str(), 1);
    ::setenv("KVT_FAKE", "1", 1);
    ::setenv("KVT_TAB", "Log", 1);
    EXPECT_EQ(Shared::dataDirectoryOf(Shared::Setup{}, read), dir / "xdg" / "Quendal");
    EXPECT_EQ(Shared::macRootOf(Shared::Setup{}, read), dir / "xdg" / "Quendal" / "Simulated Mac");
    configureWith(read, dir);
    EXPECT_NE(Shared::displayModel().transport()->kind(), displaycore::TransportKind::fake);
    EXPECT_TRUE(displayPageShows(q::text("External displays")));
    EXPECT_FALSE(mainWindow().host().exists(q::button("Export redacted"))) << "the page opens on its first tab";
}

// Each run of the shell is a simulated Mac of its own: an effect installed on the first is not
// offered by the Audio page of the next run in the same process.
TEST_F(SharedTest, TheNextRunsAudioPageOffersNoEffectInstalledOnTheFirst) {
    namespace pau = platform::audiounits;
    auto offered = [&](bool installOnlyHere) {
        configure();
        Shared::launch();
        if (installOnlyHere)
            Shared::demoMac().audioUnits->add(
                {"Only Here",
                 "Tallow Audio",
                 {pau::demo::effectType, pau::demo::fourCC("only"), pau::demo::tallow, 0, 0},
                 {}});
        auto sound = Shared::audio().settings();
        sound.eq.enabled = true; // the system effects show with the equalizer on
        Shared::audio().setSettings(sound);
        Shared::showWindow(AppPage::audio(), true);
        auto& page = mainWindow().host();
        page.settle();
        page.press(q::button("Add plugin"));
        rt.runUntilIdle();
        page.settle();
        std::vector<std::string> shown;
        for (const char* effect : {"Add Delay by Tallow Audio", "Add Only Here by Tallow Audio"})
            if (page.exists(q::label(effect))) shown.push_back(effect);
        Shared::reset();
        return shown;
    };
    EXPECT_EQ(offered(true), (std::vector<std::string>{"Add Delay by Tallow Audio", "Add Only Here by Tallow Audio"}));
    EXPECT_EQ(offered(false), (std::vector<std::string>{"Add Delay by Tallow Audio"}));
}

TEST_F(SharedTest, ShowWindowCreatesItOnceAndSwitchesPagesOnlyWhenAsked) {
    configure();
    Shared::showWindow(std::nullopt, false);
    ASSERT_NE(Shared::window(), nullptr);
    EXPECT_TRUE(Shared::window()->isVisible());
    EXPECT_FALSE(Shared::window()->isKey());
    EXPECT_TRUE(Shared::nav().windowOpen());
    EXPECT_EQ(mainWindow().request().kind, WindowRequest::Kind::main);
    Shared::showWindow(AppPage::features(), true);
    EXPECT_EQ(windows.made.size(), 1u);
    EXPECT_TRUE(Shared::window()->isKey());
    EXPECT_EQ(Shared::nav().page(), AppPage::features());
    // A page reached by name only (QUENDAL_PAGE=welcome) opens too.
    Shared::showWindow(AppPage::named("welcome"), false);
    EXPECT_EQ(Shared::nav().page(), AppPage::welcome());
    Shared::showWindow(AppPage::features(), true);

    // The main window shows the page list and the page, in the main-window flavour.
    auto& host = mainWindow().host();
    EXPECT_TRUE(host.exists(q::label("Features")));
    EXPECT_TRUE(host.exists("Switch on the parts of Norvane you use"));
    mainWindow().userClose();
    EXPECT_FALSE(Shared::nav().windowOpen());
}

TEST_F(SharedTest, ConfirmAsksOnTheMainWindowAndOnlyTheActionActs) {
    configure();
    int performed = 0;
    Shared::confirm("Delete “Home”?", "Your current settings are not changed.", "Delete recipe", [&] { ++performed; });
    ASSERT_NE(Shared::window(), nullptr); // brought forward first
    EXPECT_TRUE(Shared::window()->isKey());
    auto& host = mainWindow().host();
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "Delete “Home”?");
    EXPECT_EQ(host.alert().informativeText, "Your current settings are not changed.");
    EXPECT_TRUE(host.alert().asSheet);
    EXPECT_EQ(host.alertButtons(), (std::vector<std::string>{"Cancel", "Delete recipe"}));
    EXPECT_EQ(host.alert().keyEquivalent(0), "\r"); // Cancel answers Return
    EXPECT_EQ(host.alert().keyEquivalent(1), "");   // the action has no key
    host.pressReturn();
    EXPECT_FALSE(host.hasAlert());
    EXPECT_EQ(performed, 0);

    Shared::confirm("Delete “Home”?", "", "Delete recipe", [&] { ++performed; });
    host.pressEscape(); // no button answers Escape: the alert stays
    EXPECT_TRUE(host.hasAlert());
    host.answerAlert("Cancel");
    EXPECT_EQ(performed, 0);
    Shared::confirm("Delete “Home”?", "", "Delete recipe", [&] { ++performed; });
    host.answerAlert("Delete recipe");
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(windows.made.size(), 1u);
}

TEST_F(SharedTest, ConfirmWithoutAMainWindowDoesNothing) {
    configure({}, /*withWindows=*/false);
    int performed = 0;
    Shared::confirm("Delete?", "", "Delete", [&] { ++performed; });
    EXPECT_EQ(Shared::window(), nullptr);
    rt.advance(runtime::seconds(5));
    EXPECT_EQ(performed, 0);
}

TEST_F(SharedTest, DrawerShowsThePageInDrawerFlavourAndReadsItsPlacement) {
    configure();
    EXPECT_TRUE(Shared::drawerReader().expired()); // no drawer window yet
    Shared::openDrawer();
    ASSERT_NE(Shared::drawer(), nullptr);
    EXPECT_EQ(windows.placed, 1);
    EXPECT_TRUE(Shared::nav().drawerOpen());
    auto* drawer = dynamic_cast<HeadlessWindow*>(Shared::drawer());
    auto& host = drawer->host();
    EXPECT_TRUE(host.exists(q::label("Quit Norvane")));
    EXPECT_TRUE(host.exists("External displays"));
    EXPECT_FALSE(host.exists("Switch on the parts of Norvane you use")); // isMainWindow is false here
    EXPECT_FALSE(host.exists(q::containing("Brightness, contrast")));

    auto reader = Shared::drawerReader().lock();
    ASSERT_NE(reader, nullptr);
    const auto placement = reader->captureOpeningPlacement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->maxX, 1380);
    EXPECT_EQ(placement->minY, 30); // the top-right corner, not the bottom-right
    drawer->frame_.origin.x = 10;   // recorded once: a later move does not change it
    EXPECT_EQ(reader->captureOpeningPlacement(), placement);

    host.press(q::label("Quit Norvane"));
    EXPECT_EQ(quitRequests, 1);
    // Opening the main window closes the drawer; a hidden drawer forgets its placement.
    Shared::showWindow(std::nullopt, true);
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_FALSE(Shared::nav().drawerOpen());
    EXPECT_EQ(reader->captureOpeningPlacement(), std::nullopt);
}

TEST_F(SharedTest, FeaturesPageSwitchesFeaturesInTheStore) {
    configure();
    Shared::showWindow(AppPage::features(), true);
    auto& host = mainWindow().host();
    EXPECT_EQ(host.count(viewkit::q::role(viewkit::Role::toggle)), 6u);
    EXPECT_TRUE(host.exists("6 of 6 on"));
    EXPECT_TRUE(host.exists("Needs Accessibility and Input Monitoring"));
    auto display = host.find(q::toggle("External displays"));
    EXPECT_TRUE(display.isOn());
    display.setOn(false);
    EXPECT_FALSE(Shared::features().isEnabled(Feature::display));
    EXPECT_EQ(defaults->stringArray("quendal.enabledFeatures").value(),
              (std::vector<std::string>{"audio", "clipboard", "microphone", "remap", "windows"}));
    EXPECT_TRUE(host.exists("5 of 6 on"));
    EXPECT_FALSE(host.find(q::toggle("External displays")).isOn());
    // Camera is needed by displays only: it leaves the permission list.
    EXPECT_FALSE(host.exists("Camera"));
    EXPECT_TRUE(host.exists("Accessibility"));
    for (auto f : quendalkit::allFeatures) Shared::features().setEnabled(f, false);
    host.settle();
    EXPECT_TRUE(host.exists("0 of 6 on"));
    EXPECT_TRUE(host.exists("With every feature off, Quendal needs no permission."));
}

// ---- start-up and quit

using LaunchTest = ShellFixture;

// A returning user's start: every engine of an enabled feature runs and no window opens (the app
// lives in the menu bar).
TEST_F(LaunchTest, StartsInOrderWithTheEnginesOfAFinishedSetup) {
    configure();
    std::vector<std::pair<Feature, bool>> switched;
    Shared::setFeatureEngine(Feature::remap, [&](bool on) { switched.emplace_back(Feature::remap, on); });
    Shared::setFeatureEngine(Feature::display, [&](bool on) { switched.emplace_back(Feature::display, on); });
    Shared::launch();
    EXPECT_EQ(Shared::trace(), (std::vector<std::string>{"launch", "backups.recover", "recipes.load", "updates.start",
                                                         "features.start", "setup.start"}));
    ASSERT_TRUE(Shared::recipesLoad());
    EXPECT_EQ(Shared::recipesLoad()->outcome.kind, quendalkit::RecipeLoadOutcome::Kind::fresh);
    EXPECT_EQ(switched, (std::vector<std::pair<Feature, bool>>{{Feature::display, true}, {Feature::remap, true}}));

    rt.advance(runtime::seconds(2));
    EXPECT_EQ(Shared::window(), nullptr) << "nothing to set up: no window";

    // Switching a feature off in the store switches its engine off.
    Shared::features().setEnabled(Feature::remap, false);
    EXPECT_EQ(switched.back(), std::make_pair(Feature::remap, false));

    Shared::quit();
    EXPECT_EQ(switched.back(), std::make_pair(Feature::display, false));
    const std::vector<std::string> tail(Shared::trace().end() - 9, Shared::trace().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"quit.begin", "audio.stopOutput", "saveBar.leave", "backups.endVisit",
                                              "backups.drain", "features.stop", "updates.stop", "windows.close",
                                              "shared.release"}));
}

// A TV tools fetch killed on the way left its working folder (the archive and half an unpacked
// tree): the launch removes it, and keeps our installed copy and what is not a working folder.
TEST_F(LaunchTest, RemovesTheWorkingFolderOfAKilledToolsFetchAndKeepsOurCopy) {
    const std::filesystem::path tv = dir / "TV";
    const auto put = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    };
    const std::filesystem::path left = tv / "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    put(left / "platform-tools_r35.0.2-darwin.zip");
    put(left / "platform-tools" / "adb");
    put(tv / "platform-tools" / "adb");
    put(tv / "notes" / "kept");
    configure();
    Shared::launch();
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(tv / "platform-tools" / "adb"));
    EXPECT_TRUE(std::filesystem::exists(tv / "notes" / "kept"));
}

// A kill during a settings write left the atomic write's temporary beside the file, a moment
// before this start: the launch removes each one of its own, in the data folder, the clipboard's
// folder and the display files' folder, and keeps the settings it read and every other file.
TEST_F(LaunchTest, RemovesTheTemporariesOfKilledSettingsWritesAndNothingElse) {
    const auto put = [](const std::filesystem::path& file, const std::string& bytes = "x") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << bytes;
    };
    configure();
    const std::filesystem::path displays = Shared::displayDirectory();
    const std::vector<std::filesystem::path> left = {dir / ".audio.json.tmp-Ab3xYz",
                                                     dir / ".recipes.json.tmp-Q1w2E3",
                                                     dir / ".presets.json.tmp-000000",
                                                     dir / "Clipboard" / ".clips.json.tmp-k9LmN0",
                                                     dir / "Clipboard" / "Images" / ".1F.png.tmp-aaaaaa",
                                                     displays / ".DisplayPresets.json.tmp-Zz9Yy8"};
    for (const auto& f : left) put(f, "{\"half\":");
    const std::vector<std::filesystem::path> kept = {
        dir / "notes.tmp-Ab3xYz",                           // not hidden: not the write's name
        dir / ".audio.json.tmp-Ab3x",                       // too short for mkstemp
        dir / ".audio.json.tmp-Ab3xYz7",                    // too long
        dir / ".audio.json.tmp-Ab3x.z",                     // not mkstemp's characters
        dir / ".tmp-Ab3xYz",                                // of no file
        displays / ".notes.txt.tmp-Ab3xYz",                 // beside the data folder only JSON files are ours
        dir / "Restore Points" / ".audio.json.tmp-Ab3xYz"}; // a restore point's folder is not swept
    for (const auto& f : kept) put(f);
    std::filesystem::create_directories(dir / ".windows.json.tmp-Ab3xYz" / "inside"); // a folder

    Shared::launch();
    for (const auto& f : left) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_TRUE(std::filesystem::exists(dir / ".windows.json.tmp-Ab3xYz" / "inside"));
    Shared::quit();
}

// A first run: the setup window comes up 0.8 s after the start, key, and no engine runs before
// the setup reaches its order-up step.
TEST_F(LaunchTest, AFirstRunOpensTheSetupWindowAfterAPauseAndStartsNoEngine) {
    completedSetup = false;
    configure();
    std::vector<std::pair<Feature, bool>> switched;
    Shared::setFeatureEngine(Feature::display, [&](bool on) { switched.emplace_back(Feature::display, on); });
    Shared::launch();
    EXPECT_TRUE(Shared::setupHasStepsToShow());
    rt.advance(runtime::seconds(0.79));
    EXPECT_EQ(Shared::window(), nullptr);
    rt.advance(runtime::seconds(0.02));
    ASSERT_NE(Shared::window(), nullptr);
    EXPECT_TRUE(Shared::window()->isKey());
    EXPECT_EQ(switched, (std::vector<std::pair<Feature, bool>>{{Feature::display, false}}));
    Shared::quit();
}

TEST_F(LaunchTest, NoStartRunsNoEngineAndNoUpdateCheck) {
    configure({{"QUENDAL_NO_START", "1"}});
    bool ran = false;
    Shared::setFeatureEngine(Feature::audio, [&](bool on) { ran = ran || on; });
    Shared::launch();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(Shared::updates().canCheck.get());
    rt.advance(runtime::seconds(10));
    EXPECT_EQ(Shared::updates().lastResult.get(), "");
}

TEST_F(LaunchTest, QuitBeforeTheWindowOpensCancelsIt) {
    configure();
    Shared::launch();
    Shared::quit();
    EXPECT_EQ(Shared::window(), nullptr);
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(std::count(Shared::trace().begin(), Shared::trace().end(), "window.open"), 0);
}

TEST_F(LaunchTest, RecipesFileThatCannotBeReadIsSetAsideNotOverwritten) {
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "recipes.json");
        f << "{ not json";
    }
    configure();
    Shared::startRecipes();
    ASSERT_TRUE(Shared::recipesLoad());
    EXPECT_EQ(Shared::recipesLoad()->outcome.kind, quendalkit::RecipeLoadOutcome::Kind::recovered);
    EXPECT_TRUE(Shared::recipesLoad()->file.recipes.empty());
    // The file is read once: the store itself found it unreadable and set it aside.
    EXPECT_EQ(Shared::recipes().loadOutcome().kind, quendalkit::RecipeLoadOutcome::Kind::recovered);
    EXPECT_EQ(Shared::recipes().loadOutcome().location, Shared::recipesLoad()->outcome.location);
    EXPECT_NE(DiagnosticsReport::make(*shellRun).find("Recipes: 0"), std::string::npos);
}

// ---- updates

using UpdatesTest = ShellFixture;

TEST_F(UpdatesTest, UserCheckReportsNoUpdateOnTheMainWindow) {
    configure();
    auto& updates = Shared::updates();
    EXPECT_FALSE(updates.canCheck.get()); // not before the updater starts
    updates.start();
    EXPECT_TRUE(updates.canCheck.get());
    int feedLoads = 0;
    updates.onFeedLoaded([&] { ++feedLoads; });
    Shared::showWindow(std::nullopt, true);
    updates.controller().checkForUpdates();
    EXPECT_FALSE(updates.canCheck.get()); // one check at a time
    rt.advance(runtime::seconds(NoUpdateFramework::checkSeconds));
    EXPECT_TRUE(updates.canCheck.get());
    EXPECT_EQ(feedLoads, 1);
    auto& host = mainWindow().host();
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "You’re up to date!");
    EXPECT_EQ(host.alert().informativeText, "Norvane 1.0.0 is currently the newest version available.");
    host.pressReturn();
    EXPECT_FALSE(updates.willInstallOnQuit());
    // The automatic check reports nothing to the user.
    rt.advance(runtime::seconds(NoUpdateFramework::firstAutomaticCheckSeconds + 1));
    EXPECT_FALSE(host.hasAlert());
}

// The tray's "Check for Updates…" with the main window closed: the answer brings the main window
// forward and stands on it, never as a box of its own.
TEST_F(UpdatesTest, ATrayCheckWithTheWindowClosedIsAnsweredOnTheMainWindowBroughtForward) {
    configure();
    Shared::updates().start();
    Shared::showWindow(std::nullopt, false);
    mainWindow().userClose();
    ASSERT_FALSE(Shared::window()->isVisible());
    for (const auto& item : shell::trayMenu(*shell::Run::current()))
        if (item.title == "Check for Updates…") item.action();
    EXPECT_FALSE(Shared::window()->isVisible()) << "nothing shows before the answer";
    rt.advance(runtime::seconds(NoUpdateFramework::checkSeconds));
    EXPECT_TRUE(Shared::window()->isVisible());
    EXPECT_TRUE(Shared::window()->isKey());
    EXPECT_TRUE(Shared::nav().windowOpen());
    auto& host = mainWindow().host();
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "You’re up to date!");
    host.pressReturn();
    EXPECT_FALSE(host.hasAlert());
}

// A check the user starts while the first automatic one still waits: once the framework is
// gone (the app quit), neither runs.
TEST(UpdateFrameworkTest, NoCheckOutlivesTheFramework) {
    runtime::TestRuntime rt;
    int finished = 0;
    {
        NoUpdateFramework framework;
        NoUpdateFramework::Delegate delegate;
        delegate.didFinishCheck = [&finished](bool, bool) { ++finished; };
        framework.setDelegate(std::move(delegate));
        framework.start();
        framework.checkForUpdates();
    }
    rt.advance(runtime::seconds(NoUpdateFramework::firstAutomaticCheckSeconds + 1));
    EXPECT_EQ(finished, 0);
}

TEST_F(UpdatesTest, DiagnosticsReportNamesVersionsFeaturesAndPermissions) {
    configure();
    Shared::features().setEnabled({Feature::windows});
    Shared::demoMac().permissions->set(platform::permissions::Grant::accessibility,
                                       platform::permissions::GrantState::granted);
    Shared::demoMac().permissions->set(platform::permissions::Grant::camera, platform::permissions::GrantState::denied);
    const std::string report = DiagnosticsReport::make(*shellRun);
    EXPECT_NE(
        report.find("Permissions: accessibility granted, inputMonitoring not determined, camera denied, "
                    "microphone not determined, systemAudio not determined, paste not determined, micDriver denied\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("Norvane 1.0.0 ("), std::string::npos);
    EXPECT_NE(report.find("macOS Version 15.5"), std::string::npos);
    EXPECT_NE(report.find("Features on: windows\n"), std::string::npos);
    EXPECT_NE(report.find("Permissions needed: accessibility\n"), std::string::npos);
    EXPECT_NE(report.find("Recipes: not loaded"), std::string::npos);
}

TEST_F(SharedTest, UserSheetIsPresentedWhileSetAndDismissingClearsIt) {
    configure();
    Shared::showWindow(std::nullopt, true);
    auto& host = mainWindow().host();
    const auto id = support::UUID::random();
    Shared::nav().setUserSheet(WindowNav::UserSheet{id, viewkit::Text("A sheet for any page")});
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.sheet().contains(q::text("A sheet for any page")));
    host.dismissSheet();
    EXPECT_FALSE(Shared::nav().userSheet().has_value());
    EXPECT_FALSE(host.hasSheet());
    // Opening a drawer section sets both pages.
    Shared::nav().openDrawerSection(AppPage::features());
    EXPECT_EQ(Shared::nav().drawerPage(), AppPage::features());
    EXPECT_EQ(Shared::nav().page(), AppPage::features());
}

// A sheet asked for from the drawer is shown once, by the main window: the drawer's actions
// bring the main window forward (closing the drawer) and the drawer presents nothing itself.
TEST_F(SharedTest, UserSheetFromTheDrawerIsShownOnceByTheMainWindow) {
    configure();
    Shared::nav().openDrawerSection(AppPage::recipes());
    Shared::openDrawer();
    auto* drawer = dynamic_cast<HeadlessWindow*>(Shared::drawer());
    ASSERT_NE(drawer, nullptr);
    drawer->host().settle();
    Shared::newRecipe();
    ASSERT_NE(Shared::window(), nullptr);
    EXPECT_FALSE(drawer->isVisible());
    mainWindow().host().settle();
    drawer->host().settle();
    ASSERT_TRUE(mainWindow().host().hasSheet());
    EXPECT_TRUE(mainWindow().host().sheet().contains(q::text("New recipe")));
    EXPECT_FALSE(drawer->host().hasSheet()) << "no second copy from the drawer";

    // The drawer opened again while the sheet is up still shows none.
    Shared::openDrawer();
    drawer->host().settle();
    EXPECT_FALSE(drawer->host().hasSheet());
}

// The new-recipe sheet of the shell knows the display model's last preset: once one was applied
// by name, "Display preset" starts on and the recipe made holds it.
TEST_F(SharedTest, NewRecipeSheetStartsWithTheDisplayPartOnAfterANamedDisplayPreset) {
    configure();
    Shared::launch();
    rt.advance(runtime::seconds(5));
    auto& display = Shared::displayModel();
    ASSERT_TRUE(display.controlsEnabled()) << "the demo monitor is bound and read";

    Shared::newRecipe();
    auto& host = mainWindow().host();
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_FALSE(host.find(q::toggle("Display preset")).isOn()) << "no display preset applied yet";
    host.dismissSheet();

    display.savePreset("Evening", "");
    rt.advance(runtime::seconds(2));
    ASSERT_EQ(display.presets.get().size(), 1u);
    ASSERT_TRUE(display.applyPreset(display.presets.get()[0], "Evening"));
    rt.advance(runtime::seconds(3));
    Shared::newRecipe();
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.find(q::toggle("Display preset")).isOn());
    host.find(q::textField("Name, e.g. Home desk or On the road")).type("Evening desk");
    host.press(q::button("Save recipe"));
    EXPECT_FALSE(host.hasSheet());
    const auto active = Shared::recipes().active();
    ASSERT_TRUE(active);
    ASSERT_TRUE(active->sections.contains("display"));
    EXPECT_EQ(active->sections.at("display"), support::Data(std::string(R"({"preset":"Evening"})")));
    Shared::quit();
}

// The pages call the shell through the actions the shell handed them: a press in the drawer's
// copy of the recipes page reaches the main window's new-recipe sheet, and the main window's
// copy asks its question on the main window, and only the answer deletes.
TEST_F(SharedTest, PagesInTheDrawerAndTheMainWindowReachTheShellThroughWhatTheyWereHanded) {
    configure();
    Shared::nav().openDrawerSection(AppPage::recipes());
    Shared::openDrawer();
    auto* drawer = dynamic_cast<HeadlessWindow*>(Shared::drawer());
    ASSERT_NE(drawer, nullptr);
    auto& d = drawer->host();
    d.settle();
    ASSERT_EQ(Shared::window(), nullptr);
    d.press(q::button("Save this setup as a recipe"));
    ASSERT_NE(Shared::window(), nullptr) << "the drawer's page brought the main window forward";
    EXPECT_FALSE(drawer->isVisible());
    auto& host = mainWindow().host();
    host.settle();
    ASSERT_TRUE(host.hasSheet());
    EXPECT_TRUE(host.sheet().contains(q::text("New recipe")));
    host.find(q::textField("Name, e.g. Home desk or On the road")).type("Desk");
    host.press(q::button("Save recipe"));
    host.settle();
    ASSERT_EQ(Shared::recipes().recipes().size(), 1u);

    Shared::nav().setSelectedRecipe(Shared::recipes().recipes()[0].id);
    host.settle();
    host.press(q::button("Delete"));
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "Delete “Desk”?");
    host.answerAlert("Cancel");
    EXPECT_EQ(Shared::recipes().recipes().size(), 1u);
    host.press(q::button("Delete"));
    host.answerAlert("Delete recipe");
    host.settle();
    EXPECT_TRUE(Shared::recipes().recipes().empty());
}

// The shell's actions are checked whole when they are made: a hook left empty is refused by its
// name instead of doing nothing when a page calls it.
TEST(ShellActionsTest, AnEmptyHookIsRefusedByName) {
    ShellActions actions;
    actions.showWindow = [](std::optional<std::string>) {};
    actions.mainPresenter = [] { return static_cast<viewkit::Presenter*>(nullptr); };
    actions.confirm = [](std::string, std::string, std::string, std::function<void()>) {};
    actions.presentSheet = [](viewkit::Element) {};
    actions.newRecipe = [] {};
    actions.openURL = [](const std::string&) {};
    actions.chooseApp = [](std::function<void(std::optional<std::string>)>) {};
    actions.presentPermission = [](quendalkit::Permission) {};
    EXPECT_NO_THROW(completeShellActions(actions));
    auto missing = actions;
    missing.newRecipe = nullptr;
    try {
        completeShellActions(missing);
        ADD_FAILURE() << "an empty hook was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "ShellActions: no newRecipe was handed");
    }
    // A page shown on its own was handed none, and asking it for an app answers none at once.
    std::optional<std::optional<std::string>> answer;
    seams::chooseApp(std::nullopt, [&](std::optional<std::string> id) { answer = id; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

TEST_F(SharedTest, KeysPageIsReachableFromTheSidebarAndTheDrawer) {
    configure();
    EXPECT_EQ(AppPage::named("keys"), AppPage::remap());
    Shared::showWindow(AppPage::features(), true);
    auto& host = mainWindow().host();
    host.press(q::label("Keys and mouse"));
    host.settle();
    EXPECT_TRUE(host.exists("Remap, transform, layer"));
    EXPECT_TRUE(host.exists(q::button("Add rule")));
    // In the drawer, "Add rule" moves the editing to the main window; the drawer keeps its list.
    Shared::showWindow(AppPage::features(), true);
    Shared::openDrawer();
    auto* drawer = dynamic_cast<HeadlessWindow*>(Shared::drawer());
    ASSERT_NE(drawer, nullptr);
    auto& d = drawer->host();
    d.find(q::picker("Section")).pick("Keys and mouse");
    d.settle();
    d.press(q::button("Add rule"));
    d.settle();
    EXPECT_TRUE(d.exists(q::button("Add rule")));
    host.settle();
    EXPECT_EQ(Shared::nav().page(), AppPage::remap());
    EXPECT_TRUE(host.exists(q::button("Save")));
}

// ---- what each run is handed

// Two runs one after the other, each on a Mac of its own locale and as a bundle of its own
// version: the recipes page orders the other recipes as its run's Mac orders names, and the
// sidebar, the up-to-date answer and the diagnostics name its run's version.
TEST_F(SharedTest, EachRunShowsItsOwnMacsLocaleAndItsOwnBundlesVersion) {
    struct Run {
        const char* locale;
        const char* version;
        const char* build;
        const char* first; // of the other recipes, as the run's locale orders them
        const char* second;
    };
    for (const Run& run : {Run{"sv_SE", "7.1", "71", "Zebra", "Äpple"}, Run{"en_US", "8.2", "82", "Äpple", "Zebra"}}) {
        SCOPED_TRACE(run.locale);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        macSystem.locale = run.locale;
        appBundle.shortVersion = run.version;
        appBundle.version = run.build;
        configure();
        // The newest is active; the other two are listed under it.
        for (const char* name : {"Zebra", "Äpple", "Ost"})
            ASSERT_TRUE(Shared::recipes().create(name, "house", {"features"}));
        Shared::showWindow(AppPage::recipes(), true);
        auto& host = mainWindow().host();
        host.settle();
        host.find(q::disclosure("2 other recipes")).expand();
        const std::string text = host.text();
        ASSERT_NE(text.find(run.first), std::string::npos);
        ASSERT_NE(text.find(run.second), std::string::npos);
        EXPECT_LT(text.find(run.first), text.find(run.second));

        EXPECT_TRUE(host.exists("Version " + std::string(run.version)));
        auto& updates = Shared::updates();
        updates.start();
        updates.controller().checkForUpdates();
        rt.advance(runtime::seconds(NoUpdateFramework::checkSeconds));
        ASSERT_TRUE(host.hasAlert());
        EXPECT_EQ(host.alert().informativeText,
                  "Norvane " + std::string(run.version) + " is currently the newest version available.");
        host.pressReturn();
        const std::string report = DiagnosticsReport::make(*shellRun);
        EXPECT_EQ(report.substr(0, report.find('\n')),
                  "Norvane " + std::string(run.version) + " (" + std::string(run.build) + ")");
        Shared::reset();
    }
}
