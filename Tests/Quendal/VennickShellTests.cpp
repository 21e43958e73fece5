// The sharing venue in the running app: the controller the recipes' start-up makes, the
// records the recipe pages read following its state, its calls installed, shared-setup files
// handed to the app opening a take or its problem.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "ActiveTake.h"
#include "DisplayCore/PresetStore.h"
#include "LogiDeskFile.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Shell/Wiring/VenueWiring.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "ShellFixture.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

namespace {

using namespace shelltest;

struct VennickShell : ShellFixture {};

TEST_F(VennickShell, TheRecipePagesRecordsFollowTheVenueState) {
    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    auto& venue = Shared::vennick();
    EXPECT_TRUE(venue.state.get().milestones.has_value());
    EXPECT_TRUE(Shared::venue().calls().isNewerThanShared);
    EXPECT_TRUE(Shared::venue().calls().flag);
    EXPECT_TRUE(Shared::venue().calls().recomputeNotices);

    quendalkit::TakeRecord take;
    take.vennickId = "v-1";
    take.title = "Warm desk";
    take.handle = "mira";
    take.version = 2;
    venue.record(take);
    ASSERT_EQ(Shared::venue().state.get().takes.size(), 1u);
    EXPECT_EQ(Shared::venue().state.get().takes[0].vennickId, "v-1");
    EXPECT_TRUE(std::filesystem::exists(dir / "vennick.json"));
}

// A launch removes only the display presets a take provably left: one a take held pending in
// vennick.json goes, while a display part the person kept as a saved copy with an earlier build
// (notes "From a shared setup", named by no recipe and no take record) stays.
TEST_F(VennickShell, ALaunchKeepsTheDisplayCopiesAPersonKeptAndRemovesOnlyWhatATakeLeft) {
    displaycore::PresetStore presets(dir / "Pellowrand" / "presets.json");
    const displaycore::DisplayIdentity monitor(7, 27, 1, std::nullopt, "Strandvik 27Q");
    const auto own = displaycore::Preset::fromKeys(support::UUID::random(), "Evening desk from mira", support::Date{1},
                                                   monitor, {{"brightness", 70}}, "From a shared setup");
    const auto stray = displaycore::Preset::fromKeys(support::UUID::random(), "Evening desk", support::Date{2}, monitor,
                                                     {{"brightness", 70}}, "From a shared setup");
    ASSERT_TRUE(presets.save(own));
    ASSERT_TRUE(presets.save(stray));
    quendalkit::VennickState state;
    state.pendingPresets = std::vector<support::UUID>{stray.id};
    ASSERT_TRUE(quendalkit::JSONStore<quendalkit::VennickState>(dir / "vennick.json").save(state));

    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    std::vector<std::string> names;
    for (const auto& p : Shared::displayModel().presets.get()) names.push_back(p.name);
    EXPECT_EQ(names, std::vector<std::string>{"Evening desk from mira"});
    EXPECT_FALSE(Shared::vennick().state.get().pendingPresets);
    const auto onDisk = presets.load();
    ASSERT_TRUE(onDisk);
    ASSERT_EQ(onDisk->size(), 1u);
    EXPECT_EQ(onDisk->front().id, own.id);
}

// A shared-setup file of the keys and mouse for the Logitech keyboard and mouse, handed to the
// app as the command line's documents are, right after the launch and so before the input
// controller's hub has found the Logitech devices: once they arrive the take plans again, and
// the match step picks the MX Keys S and the MX Master 3S. A device going and coming back while
// the step shows is followed too, and a choice the person made stays.
TEST_F(VennickShell, AFileHandedOverAtLaunchMatchesTheLogitechDevicesTheHubFindsAfterIt) {
    namespace hd = platform::hid::demo;
    configure();
    ASSERT_TRUE(Shared::launch());
    const auto file = writeLogiDeskFile(dir);
    Shared::openDocuments({file});
    auto& venue = Shared::vennick();
    ASSERT_TRUE(venue.take.get()) << (venue.fileProblem.get() ? venue.fileProblem.get()->why : "");
    const auto session = venue.take.get();
    rt.advance(runtime::seconds(5));
    ASSERT_EQ(Shared::input().logiDevices.get().size(), 2u) << "the hub found both";
    // The plan's own matches: each Logitech device stands in for the author's.
    std::vector<std::string> receivers;
    for (const auto& m : session->plan.get()->matches) receivers.push_back(m.receiver ? m.receiver->name : "none");
    EXPECT_EQ(receivers, (std::vector<std::string>{"MX Keys S", "MX Master 3S"}));

    // As the person sees it: "Fit to my gear", then the match step's pickers.
    ASSERT_EQ(session->stage.get(), vennickapp::TakeSession::Stage::detail());
    rt.advance(runtime::seconds(0.1));
    auto& page = mainWindow().host();
    page.settle();
    page.press(viewkit::q::button("Fit to my gear"));
    page.settle();
    const auto keys = [&] { return page.find(viewkit::q::label("Your device for MX Keys S")); };
    const auto mouse = [&] { return page.find(viewkit::q::label("Your device for MX Master 3S")); };
    EXPECT_EQ(keys().selection(), "MX Keys S");
    EXPECT_EQ(mouse().selection(), "MX Master 3S");

    keys().pick("Nothing like it connected");
    page.settle();
    auto& world = Shared::demoMac();
    hd::unplug(*world.hid, world.logitech->mouse.interfaces);
    rt.advance(runtime::seconds(6));
    page.settle();
    EXPECT_EQ(mouse().selection(), "Nothing like it connected") << "the mouse went";
    hd::plugBluetooth(*world.hid, world.logitech->mouse.device);
    rt.advance(runtime::seconds(6));
    page.settle();
    EXPECT_EQ(mouse().selection(), "MX Master 3S") << "and came back";
    EXPECT_EQ(keys().selection(), "Nothing like it connected") << "the person's choice stays";
    Shared::quit();
}

TEST_F(VennickShell, ASharedSetupFileHandedToTheAppOpensATakeOrItsProblem) {
    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    const auto file = dir / "Evening desk.norvane-setup";
    std::ofstream(file) << R"({"fileVersion":1,"madeBy":"Mira","setup":{"formatVersion":1,"title":"Evening desk",)"
                           R"("line":"Calm","parts":["display"],"gear":[{"role":"display","model":"Strandvik 27Q"}],)"
                           R"("requirements":{"plugins":[],"minMacOS":null,"permissions":[]},)"
                           R"("settings":{"display":{"monitor":0,"values":{"brightness":70}}}}})";
    Shared::openDocuments({file});
    auto& venue = Shared::vennick();
    ASSERT_TRUE(venue.take.get()) << (venue.fileProblem.get() ? venue.fileProblem.get()->why : "");
    const auto& env = venue.take.get()->env.get();
    EXPECT_FALSE(env.macOS.empty());
    EXPECT_EQ(env.macOS.find('.'), env.macOS.rfind('.'));
    EXPECT_EQ(venue.take.get()->stage.get(), vennickapp::TakeSession::Stage::detail());

    const auto newer = dir / "newer.norvane-setup";
    std::ofstream(newer) << R"({"fileVersion":2,"madeBy":"Mira","setup":{}})";
    Shared::openDocuments({newer});
    EXPECT_FALSE(venue.take.get());
    ASSERT_TRUE(venue.fileProblem.get());
    EXPECT_EQ(venue.fileProblem.get()->why, "This file was made with a newer Norvane. Update Norvane to open it.");
}

} // namespace

namespace {

// The app coming to the front notes the day on the take of the active recipe.
TEST_F(VennickShell, TheAppComingToTheFrontNotesTheActiveTakesDay) {
    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    auto& venue = Shared::vennick();
    auto& store = Shared::recipes();
    const auto recipe = shelltest::applyTakenRecipe(rt);
    ASSERT_EQ(store.activeID(), recipe.id);
    ASSERT_EQ(venue.state.get().takes[0].activeDays.size(), 1u);

    // A day later, with nothing else happening, only the activation notes the new day.
    rt.advance(runtime::seconds(86'400));
    EXPECT_EQ(venue.state.get().takes[0].activeDays.size(), 1u);
    windows.activateApp();
    rt.runUntilIdle();
    EXPECT_EQ(venue.state.get().takes[0].activeDays.size(), 2u);
    Shared::quit();
    rt.runUntilIdle();
    windows.activateApp(); // heard no more after quit
    rt.runUntilIdle();
}

} // namespace

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "Platform/Workspace/DocumentHandOver.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/App.h"

extern char** environ;

namespace {

// The app's program started again on the same data folder (as `spelledAs` names it, when given),
// from the folder: its exit status and
// what it printed. The run it hands over to answers on this test's main queue, so the main
// queue runs (a bounded wait) until `taken` holds, then the program is waited for.
struct SecondStart {
    int status = -1;
    std::string output;
};
SecondStart startAgain(runtime::TestRuntime& rt, const std::filesystem::path& dir, std::vector<std::string> arguments,
                       const std::function<bool()>& taken, const std::string& spelledAs = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("QUENDAL_DATA_DIR=")) env.emplace_back(*e);
    env.push_back("QUENDAL_DATA_DIR=" + (spelledAs.empty() ? dir.string() : spelledAs));
    std::vector<char*> envp, argv{const_cast<char*>(QUENDAL_APP_PROGRAM)};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    SecondStart result;
    const int spawned = ::posix_spawn(&pid, QUENDAL_APP_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    EXPECT_EQ(spawned, 0);
    if (spawned == 0) {
        EXPECT_TRUE(rt.waitUntil(taken)) << "the run never took the documents";
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    return result;
}

// A second start of the app with a shared-setup file (named relative to where it was started)
// hands it to the running app and ends; the take opens in this run. Started again with nothing,
// it brings this run's main window forward, also when it names the data folder another way.
TEST_F(VennickShell, ASecondStartHandsItsSharedSetupFileToTheRunningAppAndEnds) {
    configure({{"QUENDAL_NO_START", "1"}});
    ASSERT_TRUE(Shared::launch());
    auto held = platform::workspace::DocumentHandOver::start(dir, {});
    ASSERT_TRUE(held.first) << held.error;
    shell::takeDocuments(*shellRun, *held.first);
    std::ofstream(dir / "Evening desk.norvane-setup")
        << R"({"fileVersion":1,"madeBy":"Mira","setup":{"formatVersion":1,"title":"Evening desk",)"
           R"("line":"Calm","parts":["display"],"gear":[{"role":"display","model":"Strandvik 27Q"}],)"
           R"("requirements":{"plugins":[],"minMacOS":null,"permissions":[]},)"
           R"("settings":{"display":{"monitor":0,"values":{"brightness":70}}}}})";
    auto& venue = Shared::vennick();
    ASSERT_FALSE(venue.take.get());

    const auto second =
        startAgain(rt, dir, {"Evening desk.norvane-setup"}, [&] { return venue.take.get() != nullptr; });
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("1 document(s) handed to that run"), std::string::npos) << second.output;
    ASSERT_TRUE(venue.take.get());
    EXPECT_EQ(venue.take.get()->stage.get(), vennickapp::TakeSession::Stage::detail());
    const auto* file = std::get_if<vennickapp::TakeSession::FromFile>(&venue.take.get()->source());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, "Evening desk.norvane-setup");

    mainWindow().userClose();
    rt.runUntilIdle();
    ASSERT_FALSE(Shared::nav().windowOpen());
    const auto bare = startAgain(rt, dir, {}, [&] { return Shared::nav().windowOpen(); });
    EXPECT_EQ(bare.status, 0) << bare.output;
    EXPECT_NE(bare.output.find("that run comes forward"), std::string::npos) << bare.output;
    EXPECT_TRUE(Shared::nav().windowOpen());

    // The same folder named another way, longer than a socket address holds, with a trailing
    // slash: the start still reaches this run.
    std::string spelling = (dir / "the same data folder, reached again through a link of a long name").string();
    std::filesystem::create_directory_symlink(dir, spelling);
    spelling += "/";
    ASSERT_GT(spelling.size(), 108u);
    mainWindow().userClose();
    rt.runUntilIdle();
    const auto spelled = startAgain(
        rt, dir, {}, [&] { return Shared::nav().windowOpen(); }, spelling);
    EXPECT_EQ(spelled.status, 0) << spelled.output;
    EXPECT_NE(spelled.output.find("that run comes forward"), std::string::npos) << spelled.output;
    shell::stopTakingDocuments(*held.first);
}

} // namespace

namespace {

// The process's own home and data variables pointed at a folder of the test's own while it lives.
struct MachineHome {
    static constexpr const char* names[] = {"HOME", "XDG_DATA_HOME", "QUENDAL_DATA_DIR"};
    std::vector<std::optional<std::string>> before;
    std::filesystem::path folder = shelltest::freshDataDir("quendal-machine-home");
    MachineHome() {
        for (const char* name : names) {
            const char* v = std::getenv(name);
            before.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~MachineHome() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (before[i]) ::setenv(names[i], before[i]->c_str(), 1);
            else ::unsetenv(names[i]);
        }
        std::filesystem::remove_all(folder);
    }
};

} // namespace

// A plain run (no data folder given; main read only where the standard one is) saves
// "Share -> As a file" into the Norvane folder of the person's home on the demo Mac, where its
// panels start. The machine's home and the data folder the process's environment names later get
// nothing: the run takes both from the record main read.
TEST_F(VennickShell, AFileShareGoesToThePersonsHomeNeverTheMachines) {
    const auto standard = dir / "standard";
    shelltest::storeCompletedSetup(standard / "Quendal");
    MachineHome machine;
    Shared::Setup s;
    s.defaults = defaults;
    s.system = std::make_shared<platform::system::SimulatedSystem>(macSystem);
    s.bundle = appBundle;
    s.windows = &windows;
    s.requestQuit = [this] { ++quitRequests; };
    s.environment = envFrom({{"XDG_DATA_HOME", standard.string()}, {"HOME", (dir / "elsewhere").string()}});
    s.processSlots = shell::installProcessSlots;
    shellRun = std::make_shared<shell::Run>(std::move(s));
    ASSERT_EQ(shellRun->dataDirectory(), standard / "Quendal");
    ASSERT_TRUE(Shared::launch());
    rt.advance(runtime::seconds(5));
    auto& recipes = Shared::recipes();
    ASSERT_TRUE(recipes.create("Desk", "house", {"audio"}));
    auto share = vennickapp::ShareSession::make(shellRun->vennick().shared_from_this(), recipes.recipes().front(),
                                                vennickapp::ShareSession::Mode::file(), std::nullopt, std::nullopt,
                                                shell::wiring::shareServices(*shellRun));
    share->line.set("Calm.");
    share->saveFile();
    ASSERT_TRUE(share->savedFile.get()) << share->message.get().value_or("");
    EXPECT_EQ(share->savedFile.get()->parent_path(), shellRun->personHome() / "Norvane");
    EXPECT_EQ(share->savedWhere(), "Saved in the Norvane folder in your home folder. Move it wherever you like.");
    Shared::quit();
    EXPECT_TRUE(std::filesystem::is_empty(machine.folder)) << "written into the machine's home";
}
