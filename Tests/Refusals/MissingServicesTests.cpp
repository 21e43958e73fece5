// Compiled with NDEBUG, as the optimised app is: a missing service is refused here too, in the
// words of the object that needs it.
#ifndef NDEBUG
#error "these tests stand for the optimised build: compile them with NDEBUG"
#endif

#include "AudioCore/CoreAudioSystem.h"
#include "AudioCore/KeepAliveEngine.h"
#include "AudioCore/MicEngine.h"
#include "AudioCore/OutputEQEngine.h"
#include "AudioCore/PluginCatalog.h"
#include "AudioCore/PluginRack.h"
#include "ClipboardCore/PasteboardWatcher.h"
#include "InputCore/EventPoster.h"
#include "InputCore/EventTapRunner.h"
#include "InputCore/HIDUtil.h"
#include "InputCore/RemapEngine.h"
#include "InputCore/WorkspaceInputHost.h"
#include "LogitechCore/LogitechHub.h"
#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/HotKeyRegistrar.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Controls/ShortcutRecorder.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/FitSender.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Onboarding/OnboardingShell.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/TV/AddTVView.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/PermissionChecking.h"
#include "Runtime/TestRuntime.h"
#include "Shortcuts/HotKeyCenter.h"
#include "Support/Required.h"
#include "WindowCore/WindowManager.h"

#include "../Quendal/Vennick/QuietVennick.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cassert>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace ev = platform::events;
namespace pm = platform::permissions;
namespace pp = platform::processes;
namespace ws = platform::workspace;

// What is left out, and the words it is refused with.
struct Refusal {
    // The whole message is compared, not a part of it, so a changed word, capital or hyphen in a
    // refusal fails its row.
    std::string words;
    // Holds the construction back until the row is checked. Building the table refuses nothing by
    // itself, and the throw happens inside the matcher, which can catch it. Whatever the call
    // makes or returns is dropped.
    std::function<void()> make;
};

// Runs each row's call and passes it when std::invalid_argument comes out with exactly the row's
// words. A call that returns normally, throws another type or names another service fails. The
// expectation is non-fatal, so one bad row does not hide those after it. An empty table would pass
// without checking anything.
void expectEachRefused(const std::vector<Refusal>& rows) {
    for (const auto& row : rows)
        EXPECT_THAT(row.make, testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(row.words)));
}

// A folder of the test's own, for the files the app's models are made over (never read here).
std::filesystem::path scratch() {
    // The process id keeps two test processes running at once out of each other's files. Within
    // one process each call gives the same path, so tests that use it share the folder and should
    // clear it when they finish. This only composes the path; it creates nothing on disk.
    return std::filesystem::temp_directory_path() / ("quendal-refusals-" + std::to_string(::getpid()));
}

} // namespace

// The build really is the optimised one's: an assert does nothing.
TEST(ReleaseConfiguration, AssertsVanish) {
    // Set only by the side effect inside the assert below. With NDEBUG the macro discards its
    // argument unevaluated, so the flag stays false; in a build with live asserts the assignment
    // would run and the expectation would fail.
    bool evaluated = false;
    assert((evaluated = true));
    EXPECT_FALSE(evaluated);
    // Checks the helper directly with its two kinds of empty handle, a null shared_ptr and an
    // empty std::function. The owner and the thing are put together into one sentence: "Owner" and
    // "thing" give "Owner: no thing was handed". The tables below expect messages of this same
    // shape.
    expectEachRefused(
        {{"Owner: no thing was handed", [] { support::requireService(std::shared_ptr<int>(), "Owner", "thing"); }},
         {"Owner: no action was handed", [] { support::requireService(std::function<void()>(), "Owner", "action"); }}});
}

// Builds one working set of simulated services, then makes each engine with a service left out.
// The arguments a row does not mean to test are either real or ones whose absence is not what the
// message names, so the expected words point at a single cause. A new row should keep to that, or
// an earlier check may answer in its place.
TEST(ReleaseConfiguration, EnginesRefuseAMissingService) {
    // Declared first so that it is destroyed last: the services and engines below are made, and go
    // away, while this runtime still exists.
    runtime::TestRuntime rt;
    auto hw = std::make_shared<platform::audio::SimulatedAudioHardware>();
    auto system = audiocore::CoreAudioSystem::make(hw);
    auto registry = platform::audiounits::ComponentRegistry::demo();
    auto workspace = ws::SimulatedWorkspace::make();
    auto os = platform::system::SimulatedSystem::demo();
    auto events = ev::SimulatedEventSystem::make();
    auto grants = pm::SimulatedPermissions::make();
    auto runner = pp::SimulatedProcessRunner::make();
    // The host comes before the poster because the poster is built over it. Both are made here
    // with everything they need, so the runner rows can pass real ones and null just the argument
    // under test.
    auto host = std::make_shared<inputcore::WorkspaceInputHost>(workspace, grants);
    auto poster = std::make_shared<inputcore::EventPoster>(events, host, runner);
    auto remap = std::make_shared<inputcore::RemapEngine>();
    auto server = platform::accessibility::SimulatedWindowServer::make();
    auto registrar = ev::SimulatedHotKeys::make();
    // Lives on the test's stack and is handed on by address, so it has to outlast each manager
    // built by the lambda below.
    shortcuts::HotKeyCenter center(registrar);
    // Makes a window manager from a complete set of services after letting the row remove one. The
    // set is built anew on each call, so what one row drops is back for the next. The parameter is
    // generic because each row passes its own lambda type.
    auto windows = [&](auto drop) {
        // The one simulated server fills two slots. They are separate pointers, so a row can null
        // the accessibility service and leave the screen service in place, or the other way round.
        windowcore::WindowManager::Services s{workspace, server, server, &center};
        drop(s);
        // The object needs a name: written as WindowManager(s); the line would be read as
        // declaring a new variable called s, not as building a manager from the services.
        windowcore::WindowManager manager(s);
    };
    using WS = windowcore::WindowManager::Services;
    // The lambdas capture the locals by reference and run before this call returns. The two
    // MicEngine rows differ in the hardware: without it the engine itself refuses, while with
    // hardware but no registry the words are the PluginRack's, because the refusal is phrased by
    // the object that needs the service. Both pass null as the third argument, and neither message
    // mentions it.
    expectEachRefused({
        {"KeepAliveEngine: no audio hardware was handed", [&] { audiocore::KeepAliveEngine::make(system, nullptr); }},
        {"MicEngine: no audio hardware was handed",
         [&] { audiocore::MicEngine::make(system, nullptr, nullptr, registry); }},
        {"PluginRack: no component registry was handed",
         [&] { audiocore::MicEngine::make(system, hw, nullptr, nullptr); }},
        {"PluginRack: no component registry was handed", [] { audiocore::PluginRack::make(nullptr); }},
        {"PluginCatalog: no component registry was handed", [] { audiocore::PluginCatalog::effects(nullptr); }},
        {"OutputEQEngine: no plugin rack was handed",
         [&] { audiocore::OutputEQEngine::make(system, hw, workspace, os, nullptr); }},
        {"OutputEQEngine: no system was handed",
         [&] {
             // A real rack is made for this row so that the null system is what is left to refuse.
             // The row before does the reverse, with a real system and no rack.
             audiocore::OutputEQEngine::make(system, hw, workspace, nullptr, audiocore::PluginRack::make(registry));
         }},
        {"EventTapRunner: no remap engine was handed",
         [&] { inputcore::EventTapRunner::make(nullptr, poster, host, events); }},
        {"EventTapRunner: no event poster was handed",
         [&] { inputcore::EventTapRunner::make(remap, nullptr, host, events); }},
        {"EventTapRunner: no input host was handed",
         [&] { inputcore::EventTapRunner::make(remap, poster, nullptr, events); }},
        {"EventTapRunner: no event system was handed",
         [&] { inputcore::EventTapRunner::make(remap, poster, host, nullptr); }},
        {"EventPoster: no event system was handed", [&] { inputcore::EventPoster(nullptr, host, runner); }},
        {"EventPoster: no process runner was handed", [&] { inputcore::EventPoster(events, host, nullptr); }},
        {"WorkspaceInputHost: no workspace was handed", [&] { inputcore::WorkspaceInputHost(nullptr, grants); }},
        {"WorkspaceInputHost: no privacy database was handed",
         [&] { inputcore::WorkspaceInputHost(workspace, nullptr); }},
        {"HIDUtil: no process runner was handed", [] { inputcore::HIDUtil(nullptr); }},
        {"LogitechHub: no HID service was handed", [] { logitechcore::LogitechHub(nullptr); }},
        {"HotKeyCenter: no hot-key registrar was handed", [] { shortcuts::HotKeyCenter(nullptr); }},
        {"WindowManager: no workspace was handed", [&] { windows([](WS& s) { s.workspace = nullptr; }); }},
        {"WindowManager: no accessibility service was handed",
         [&] { windows([](WS& s) { s.accessibility = nullptr; }); }},
        {"WindowManager: no screen service was handed", [&] { windows([](WS& s) { s.screens = nullptr; }); }},
        {"WindowManager: no hot-key center was handed", [&] { windows([](WS& s) { s.hotKeys = nullptr; }); }},
        {"PasteboardWatcher: no pasteboard was handed",
         [&] { clipboardcore::PasteboardWatcher::make(nullptr, {}, nullptr, workspace); }},
        {"PasteboardWatcher: no workspace was handed",
         [&] {
             // The first argument is null in both watcher rows and neither expects a complaint
             // about it. This row hands over a real pasteboard, so the refusal moves on to the
             // workspace.
             clipboardcore::PasteboardWatcher::make(nullptr, {}, platform::pasteboard::SimulatedPasteboard::make(),
                                                    nullptr);
         }},
    });
}

// The same check for the kit's types. The permission requester is asked through a static call
// instead of being constructed, so there the refusal has to come from the request itself.
TEST(ReleaseConfiguration, TheKitRefusesAMissingService) {
    runtime::TestRuntime rt;
    expectEachRefused({
        {"FeatureStore: no system was handed",
         [] { quendalkit::FeatureStore(std::make_shared<platform::defaults::MemoryDefaults>(), nullptr); }},
        {"LivePermissionChecker: no privacy database was handed", [] { quendalkit::LivePermissionChecker(nullptr); }},
        {"PermissionRequester: no privacy database was handed",
         [] { quendalkit::PermissionRequester::request(quendalkit::Permission::camera, nullptr); }},
    });
}

// Covers the models the app is assembled from. Types that take many services get a helper lambda
// that starts from a full set, lets the row null one field and then constructs; the others are
// called directly in their row. Helpers and rows hold references to the locals above them, so
// those must stay declared first.
TEST(ReleaseConfiguration, TheAppsModelsRefuseAMissingService) {
    runtime::TestRuntime rt;
    // Just a path at this point: this test does not create the folder itself. The models are given
    // file names under it, and the end of the test removes whatever may have appeared there.
    const auto dir = scratch();
    auto workspace = ws::SimulatedWorkspace::make();
    auto grants = pm::SimulatedPermissions::make();
    auto events = ev::SimulatedEventSystem::make();
    auto runner = pp::SimulatedProcessRunner::make();
    auto keyboard = platform::keyboard::SimulatedInputSources::usOnly();
    auto os = platform::system::SimulatedSystem::demo();
    auto pasteboard = platform::pasteboard::SimulatedPasteboard::make();
    auto server = platform::accessibility::SimulatedWindowServer::make();
    auto children = pp::SimulatedChildProcesses::make();
    auto hid = platform::hid::SimulatedHIDService::make();
    auto audio = audiocore::CoreAudioSystem::make(std::make_shared<platform::audio::SimulatedAudioHardware>());
    auto registrar = ev::SimulatedHotKeys::make();
    shortcuts::HotKeyCenter center(registrar);
    // Handed to the input controller as a plain address, so it must outlive the calls made through
    // the helper below. It is built over the simulated runner rather than a real one.
    inputcore::HIDUtil hidutil(runner);

    using CS = clipboardapp::ClipboardController::Services;
    // Starts from a full set of clipboard services, applies the row's removal and tries to make
    // the controller. The initialiser is positional, so its order must follow the order of the
    // fields in Services; an event poster is made afresh for each call.
    auto clipboard = [&](auto drop) {
        CS s{pasteboard, workspace, grants, ev::SimulatedEventPoster::make(), &center, os, keyboard};
        drop(s);
        clipboardapp::ClipboardController::make(s, dir / "clipboard.json", dir / "Clipboard");
    };
    using IS = input::InputController::Services;
    // Same pattern for the input controller, with the fields filled by name. The Dock is created
    // per call; the other services are shared between rows.
    auto inputs = [&](auto drop) {
        IS s;
        s.file = dir / "input.json";
        s.events = events;
        s.hid = hid;
        s.hidutil = &hidutil;
        s.workspace = workspace;
        s.accessibility = server;
        s.inputSources = keyboard;
        s.dock = platform::dock::SimulatedDock::make();
        s.permissions = grants;
        s.processes = runner;
        // Has to come after the last assignment. Dropped any earlier, the field would be filled
        // again and the row would find nothing missing.
        drop(s);
        input::InputController::make(s);
    };
    using MS = onboarding::MacServices;
    // The template the setup rows copy from. It is const, so a row has to change its own copy and
    // cannot disturb the others. The slot between children and hid is null from the start, and no
    // SetupChecks or SetupPermissionChecker row expects a complaint about it.
    const MS mac{os, grants, workspace, server, pasteboard, children, nullptr, hid};
    // Removes one service from a copy of mac; the audio system stays real. The row for missing
    // audio therefore calls make directly, with mac untouched and null as the last argument.
    auto checks = [&](auto drop) {
        MS m = mac;
        drop(m);
        onboarding::SetupChecks::make({}, m, audio);
    };
    // The last argument is null in each checker call, including the direct one for missing audio,
    // and no expected message names it.
    auto checker = [&](auto drop) {
        MS m = mac;
        drop(m);
        onboarding::SetupPermissionChecker(m, audio, nullptr);
    };
    // A callable that yields the bundle, not the bundle itself. The resetter row without a bundle
    // passes a null callable, and the row without child processes passes this one, so each has one
    // thing missing.
    const auto bundle = [] { return platform::system::MainBundle::built(); };
    // Where a row passes empty braces, everything is missing at once and the expected words show
    // which check answers first. GearScanner is walked along this way: with nothing it names the
    // system, with a system but no HID service it names that, and with mac as it stands it gets as
    // far as the display model. Reordering the checks in such a function changes which row's words
    // come out.
    expectEachRefused({
        {"WindowModel: no window manager was handed", [&] { windows::WindowModel(dir / "windows.json", nullptr); }},
        {"FitSender: no URL session was handed",
         [] { onboarding::FitSender(*quendalkit::ServiceAddress::parse("https://norvane.test/"), 10, nullptr); }},
        {"SetupChecks: no workspace was handed", [&] { checks([](MS& m) { m.workspace = nullptr; }); }},
        {"SetupChecks: no window server was handed", [&] { checks([](MS& m) { m.windowServer = nullptr; }); }},
        {"SetupChecks: no privacy database was handed", [&] { checks([](MS& m) { m.permissions = nullptr; }); }},
        {"SetupChecks: no child-process service was handed",
         [&] { checks([](MS& m) { m.childProcesses = nullptr; }); }},
        {"SetupChecks: no audio system was handed", [&] { onboarding::SetupChecks::make({}, mac, nullptr); }},
        {"SetupPermissionChecker: no privacy database was handed",
         [&] { checker([](MS& m) { m.permissions = nullptr; }); }},
        {"SetupPermissionChecker: no system was handed", [&] { checker([](MS& m) { m.system = nullptr; }); }},
        {"SetupPermissionChecker: no pasteboard was handed", [&] { checker([](MS& m) { m.pasteboard = nullptr; }); }},
        {"SetupPermissionChecker: no audio system was handed",
         [&] { onboarding::SetupPermissionChecker(mac, nullptr, nullptr); }},
        {"OwnPermissionResetter: no child-process service was handed",
         [&] { onboarding::OwnPermissionResetter(nullptr, bundle, seams::ShellEnvironment{}); }},
        {"OwnPermissionResetter: no main bundle was handed",
         [&] { onboarding::OwnPermissionResetter(children, nullptr, seams::ShellEnvironment{}); }},
        {"GearScanner: no system was handed", [] { onboarding::GearScanner::scan({}); }},
        {"GearScanner: no Logitech discovery was handed",
         [&] {
             onboarding::GearScanner::Inputs in;
             // With the system present the scan gets past its first refusal, and the next thing it
             // asks for is the Logitech discovery. The pointer is borrowed from os, which outlives
             // the call.
             in.system = os.get();
             onboarding::GearScanner::scan(in);
         }},
        {"GearScanner: no system was handed", [] { onboarding::GearScanner::current({}, {}); }},
        {"GearScanner: no HID service was handed",
         [&] {
             // Works on a copy because mac is const and the next row needs its HID service in
             // place.
             MS m = mac;
             m.hid = nullptr;
             onboarding::GearScanner::current(m, {});
         }},
        {"GearScanner: no display model was handed", [&] { onboarding::GearScanner::current(mac, {}); }},
        {"OnboardingShell: no environment was handed", [] { onboarding::completeOnboardingShell({}); }},
        {"ShellActions: no showWindow was handed", [] { seams::completeShellActions({}); }},
        {"AddTVSheets: no maker of sheet services was handed", [] { tv::AddTVSheets sheets({}); }},
        {"AddTVView: no sheet list was handed", [] { tv::AddTVView view(nullptr); }},
        {"ClipboardController: no pasteboard was handed", [&] { clipboard([](CS& s) { s.pasteboard = nullptr; }); }},
        {"ClipboardController: no workspace was handed", [&] { clipboard([](CS& s) { s.workspace = nullptr; }); }},
        {"ClipboardController: no privacy database was handed",
         [&] { clipboard([](CS& s) { s.permissions = nullptr; }); }},
        {"ClipboardController: no event poster was handed", [&] { clipboard([](CS& s) { s.poster = nullptr; }); }},
        {"ClipboardController: no hot-key center was handed", [&] { clipboard([](CS& s) { s.hotKeys = nullptr; }); }},
        {"ClipboardController: no input-source service was handed",
         [&] { clipboard([](CS& s) { s.inputSources = nullptr; }); }},
        {"AudioModel: no privacy database was handed",
         [&] {
             // Only the audio system and the data folder are filled in, so the privacy database is
             // the first absence the model reports; other fields keep their defaults.
             audioapp::AudioModel::Services s;
             s.system = audio;
             s.dataDirectory = dir;
             audioapp::AudioModel::make(std::move(s));
         }},
        {"InputController: no workspace was handed", [&] { inputs([](IS& s) { s.workspace = nullptr; }); }},
        {"InputController: no event system was handed", [&] { inputs([](IS& s) { s.events = nullptr; }); }},
        {"InputController: no HID service was handed", [&] { inputs([](IS& s) { s.hid = nullptr; }); }},
        {"InputController: no hidutil was handed", [&] { inputs([](IS& s) { s.hidutil = nullptr; }); }},
        {"InputController: no accessibility service was handed",
         [&] { inputs([](IS& s) { s.accessibility = nullptr; }); }},
        {"InputController: no input-source service was handed",
         [&] { inputs([](IS& s) { s.inputSources = nullptr; }); }},
        {"InputController: no Dock was handed", [&] { inputs([](IS& s) { s.dock = nullptr; }); }},
        {"InputController: no privacy database was handed", [&] { inputs([](IS& s) { s.permissions = nullptr; }); }},
        {"InputController: no process runner was handed", [&] { inputs([](IS& s) { s.processes = nullptr; }); }},
        {"ShortcutRecorder: no input-source service was handed",
         [] { controls::ShortcutRecorder(std::nullopt, true, {}, nullptr); }},
    });
    // The error_code overload reports trouble through ec instead of throwing, and a folder that
    // was never created is not an error. The result is left unread because clearing up is not part
    // of what is tested.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The venue controller is handed everything it works with, and refuses what is missing by name:
// none of its services or hooks has a quiet default of its own.
TEST(ReleaseConfiguration, TheVenueControllerRefusesAMissingService) {
    runtime::TestRuntime rt;
    const auto dir = scratch();
    // Unlike the models test, this one creates its folder up front: the recipe store and the quiet
    // services are both given it, and the last call below really makes a controller.
    std::filesystem::create_directories(dir);
    // One store serves all the calls. It is declared outside the helper because the services are
    // built over it and it has to outlast each controller made from them.
    quendalkit::RecipeStore recipes(dir / "recipes.json");
    using VS = vennickapp::VennickController::Services;
    // Takes a new full set of quiet services, lets the row remove one and moves the set into make.
    // Since the set is moved away, it cannot be reused and is built again on each call.
    auto venue = [&](auto drop) {
        auto s = vennickharness::quietServices(dir, recipes);
        drop(s);
        vennickapp::VennickController::make(std::move(s));
    };
    // Writes the fixed part of the message once: no("gear") gives "VennickController: no gear was
    // handed". The argument must repeat the controller's own wording for the item, which often
    // differs from the field's name, as "venue page" does for showVenue.
    const auto no = [](const std::string& what) { return "VennickController: no " + what + " was handed"; };
    // Most rows null a pointer or a callable. The data folder and the app version are values, so
    // they are emptied instead, and an empty one must be refused just like a null service. Members
    // inside events and takes are dropped singly too, which shows that they are checked one by one
    // and not as a group.
    expectEachRefused({
        {no("data folder"), [&] { venue([](VS& s) { s.dataFolder.clear(); }); }},
        {no("shelf transport"), [&] { venue([](VS& s) { s.transport = nullptr; }); }},
        {no("pass source"), [&] { venue([](VS& s) { s.passes = nullptr; }); }},
        {no("recipe store"), [&] { venue([](VS& s) { s.recipes = nullptr; }); }},
        {no("environment"), [&] { venue([](VS& s) { s.environment = nullptr; }); }},
        {no("window-open event"), [&] { venue([](VS& s) { s.events.windowOpen = nullptr; }); }},
        {no("became-active event"), [&] { venue([](VS& s) { s.events.becameActive = nullptr; }); }},
        {no("wake event"), [&] { venue([](VS& s) { s.events.didWake = nullptr; }); }},
        {no("gear-changed event"), [&] { venue([](VS& s) { s.events.gearChanged = nullptr; }); }},
        {no("gear"), [&] { venue([](VS& s) { s.gear = nullptr; }); }},
        {no("venue page"), [&] { venue([](VS& s) { s.showVenue = nullptr; }); }},
        {no("drawer state"), [&] { venue([](VS& s) { s.drawerOpen = nullptr; }); }},
        {no("venue in the drawer"), [&] { venue([](VS& s) { s.showVenueInDrawer = nullptr; }); }},
        {no("display presets"), [&] { venue([](VS& s) { s.displayPresets = nullptr; }); }},
        {no("receiving Mac"), [&] { venue([](VS& s) { s.mac = nullptr; }); }},
        {no("main window"), [&] { venue([](VS& s) { s.takes.showWindow = nullptr; }); }},
        {no("save bar flush"), [&] { venue([](VS& s) { s.takes.flushSaveBar = nullptr; }); }},
        {no("restore point"), [&] { venue([](VS& s) { s.takes.keepRestorePoint = nullptr; }); }},
        {no("display preset store"), [&] { venue([](VS& s) { s.takes.addSharedPreset = nullptr; }); }},
        {no("display preset removal"), [&] { venue([](VS& s) { s.takes.removeSharedPreset = nullptr; }); }},
        {no("shared display presets"), [&] { venue([](VS& s) { s.takes.sharedPresets = nullptr; }); }},
        {no("feature store"), [&] { venue([](VS& s) { s.takes.featureEnabled = nullptr; }); }},
        {no("input source"), [&] { venue([](VS& s) { s.takes.currentInputSource = nullptr; }); }},
        {no("typing note"), [&] { venue([](VS& s) { s.takes.typingNote = nullptr; }); }},
        {no("save bar"), [&] { venue([](VS& s) { s.takes.saveBar = nullptr; }); }},
        {no("keys confirmation"), [&] { venue([](VS& s) { s.takes.keysConfirmation = nullptr; }); }},
        {no("typing undo"), [&] { venue([](VS& s) { s.takes.undoTypingTake = nullptr; }); }},
        {no("preset library"), [&] { venue([](VS& s) { s.takes.presets = nullptr; }); }},
        {no("saved copy apply"), [&] { venue([](VS& s) { s.takes.applyCopy = nullptr; }); }},
        {no("display preset apply"), [&] { venue([](VS& s) { s.takes.applyDisplayPreset = nullptr; }); }},
        {no("gear scan"), [&] { venue([](VS& s) { s.takes.scanGear = nullptr; }); }},
        {no("app version"), [&] { venue([](VS& s) { s.takes.appVersion.clear(); }); }},
        {no("fit report"), [&] { venue([](VS& s) { s.takes.sendFit = nullptr; }); }},
        {no("page reveal"), [&] { venue([](VS& s) { s.takes.reveal = nullptr; }); }},
    });
    // With everything handed it is made, and the optional clock, calendar and schedule may stay empty.
    EXPECT_NO_THROW(venue([](VS&) {}));
    // Failed rows are non-fatal, so the folder is still removed after one. A failure to delete
    // goes into ec and does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
