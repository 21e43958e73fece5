// The first-run setup's objects: the setup controller over the shell's shared objects and the
// simulated Mac, its live checks, and the permission assistant's window beside System
// Settings; the setup flow at start-up, and whether it has steps to show.
#include "Quendal/Shell/Wiring/OnboardingWiring.h"

#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Network/URLSession.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/System/MainBundle.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Onboarding/Starter.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/Runtime.h"

#include <unistd.h>

namespace shell {

using quendalkit::Permission;
using wiring::note;
using wiring::slot;

namespace wiring {

onboarding::MacServices onboardingMac() {
    DemoMac& w = Shared::world();
    onboarding::MacServices mac;
    mac.system = w.system;
    mac.permissions = w.permissions;
    mac.workspace = w.workspace;
    mac.windowServer = w.windowServer;
    mac.pasteboard = w.pasteboard;
    mac.childProcesses = w.processes;
    mac.session = w.session;
    mac.hid = w.hid;
    return mac;
}

std::shared_ptr<onboarding::SetupPermissionChecker> setupPermissionChecker() {
    auto& audio = Shared::audio();
    return std::make_shared<onboarding::SetupPermissionChecker>(onboardingMac(), audio.audioSystem(), &audio);
}

namespace {

// The assistant's window over the app's controller, made on first use and kept with it.
onboarding::GrantGuide* appGrantGuide() {
    if (!slot() || !slot()->setupController) return nullptr;
    auto& s = *slot();
    if (!s.grantGuide) s.grantGuide = onboarding::GrantGuide::make(s.setupController, grantGuideServices());
    return s.grantGuide.get();
}

// The main window's part of the controller's seam onto the shell.
onboarding::SetupController::ShellSeam setupShellSeam() {
    onboarding::SetupController::ShellSeam seam;
    seam.page = [] { return Shared::nav().page(); };
    seam.setPage = [](seams::AppPage page) { Shared::nav().setPage(page); };
    seam.showWindow = [](std::optional<seams::AppPage> page, bool activate) { Shared::showWindow(page, activate); };
    seam.windowKeyAndAppActive = [] { return Shared::window() && Shared::window()->isKey(); };
    seam.noteLeaving = [] { Shared::noteLeaving(); };
    seam.quit = [] { Shared::requestQuit(); };
    seam.endPermissionGuide = [](bool returnToApp) { Shared::endPermissionGuide(returnToApp); };
    return seam;
}

// Where the user gives a grant on the simulated Mac.
onboarding::SetupController::Places grantPlaces() {
    onboarding::SetupController::Places places;
    places.openURL = [](const std::string& url) { Shared::openURL(url); };
    places.prompt = [](Permission p) { quendalkit::PermissionRequester::request(p, Shared::world().permissions); };
    places.pasteAsksOnEachRead = [] {
        return Shared::world().pasteboard->accessBehavior() == platform::pasteboard::AccessBehavior::defaultBehavior;
    };
    // Reading once raises the system's paste prompt; the text itself is of no use here and is
    // dropped at once, never kept or logged.
    places.readPasteboardOnce = [] { (void)Shared::world().pasteboard->string(); };
    return places;
}

} // namespace

onboarding::SetupController::Services setupServices() {
    onboarding::SetupController::Services s;
    DemoMac& w = Shared::world();
    s.storeFile = Shared::dataDirectory() / "onboarding.json";
    s.environment = Shared::environment();
    s.defaults = w.defaults;
    s.system = w.system;
    s.build = [build = wiring::running("the app's build").appVersion.build] { return build; };
    s.readGear = []() -> runtime::Task<void> {
        co_await Shared::audio().readDevices();
        if (auto registry = Shared::model().registry()) co_await registry->refreshNow();
    };
    s.scan = [] { return onboarding::GearScanner::current(onboardingMac(), onboardingShell()); };
    s.recipeNames = [] {
        std::vector<std::string> names;
        for (const auto& r : Shared::recipes().recipes()) names.push_back(r.name);
        return names;
    };
    s.applyPlan = [](const quendalkit::StarterPlan& plan, const std::set<std::string>& accepted,
                     const std::string& name) {
        (void)onboarding::Starter::apply(onboardingShell(), plan, accepted, true, name);
    };
    s.audio = &Shared::audio();
    s.checker = setupPermissionChecker();
    s.checks = Shared::setupChecks();
    s.probe = s.checks;
    s.resetter = std::make_shared<onboarding::OwnPermissionResetter>(
        w.processes, [b = wiring::running("the app's bundle").setup.bundle] { return b; }, Shared::environment());
    s.enabledFeatures = [] { return Shared::features().enabled(); };
    s.inputEnabled = [] { return Shared::input().settings.get().enabled; };
    s.clipboardEnabled = [] { return Shared::clipboard().settings().enabled; };
    s.shell = setupShellSeam();
    s.guide.show = [] {
        if (auto* g = appGrantGuide()) g->show();
    };
    s.guide.stop = [] {
        if (slot() && slot()->grantGuide) slot()->grantGuide->stop();
    };
    s.guide.placeBesideSettingsOnce = [] {
        if (auto* g = appGrantGuide()) g->placeBesideSettingsOnce();
    };
    s.places = grantPlaces();
    s.relaunch.processes = w.processes;
    s.relaunch.pid = [] { return static_cast<long>(::getpid()); };
    s.relaunch.bundlePath = [path = wiring::running("the app's bundle").setup.bundle.path] { return path; };
    s.mac = onboardingMac();
    s.onboarding = onboardingShell();
    return s;
}

onboarding::GrantGuide::Services grantGuideServices() {
    onboarding::GrantGuide::Services s;
    s.makeWindow = [](seams::WindowRequest r) -> std::unique_ptr<seams::ShellWindow> {
        return Shared::makeListedWindow(std::move(r), Shared::world().workspace->ownPID());
    };
    s.beginGuide = [] { return Shared::beginPermissionGuide(); };
    s.settingsWindow = [mac = onboardingMac()] {
        return onboarding::GrantGuide::frontWindowOf(mac, desk::SimulatedSystemSettings::bundleIdentifier);
    };
    s.screens = [] { return Shared::screenMapping(); };
    s.visibleFrame = [](viewkit::Point p) -> std::optional<viewkit::Rect> {
        auto* windows = Shared::windowSystem();
        return windows ? windows->visibleFrame(p) : std::nullopt;
    };
    s.openURL = [](const std::string& url) { Shared::openURL(url); };
    s.revealApp = [] { Shared::revealAppBundle(); };
    return s;
}

} // namespace wiring

std::shared_ptr<onboarding::SetupChecks> Shared::setupChecks() { return wiring::made(Stage::setupChecks).setupChecks; }

void Makings::makeSetupChecks(State& s) {
    s.setupChecks = onboarding::SetupChecks::make({s.model.get(), s.audio.get(), s.input.get()},
                                                  wiring::onboardingMac(), s.audio->audioSystem());
}

onboarding::SetupController& Shared::setupController() { return *wiring::made(Stage::setupController).setupController; }

void Makings::makeSetupController(State& s) {
    s.setupController = onboarding::SetupController::make(wiring::setupServices());
}

onboarding::SetupController* Shared::setupControllerIfMade() {
    return slot() ? slot()->setupController.get() : nullptr;
}

bool Shared::setupHasStepsToShow() { return setupController().showsSetup(); }

void Shared::startSetup() {
    // The display registry, the audio device watch and the setup flow start here.
    setupController().beginLaunch();
    note("setup.start");
}

} // namespace shell
