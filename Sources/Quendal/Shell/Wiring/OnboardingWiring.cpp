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

namespace wiring {

// Builds a new MacServices on each call from the handles the run's DemoMac holds. The checker, the
// gear scan, the permission guide and the setup checks each get theirs from here, so they act on
// one simulated Mac and see each other's changes to it.
onboarding::MacServices onboardingMac(Run& run) {
    DemoMac& w = run.demoMac();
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

// Makes a new checker on each call. The audio model goes in as a plain address, which by itself
// does not keep the model alive, so the checker relies on the run still holding it.
std::shared_ptr<onboarding::SetupPermissionChecker> setupPermissionChecker(Run& run) {
    auto& audio = run.audio();
    return std::make_shared<onboarding::SetupPermissionChecker>(onboardingMac(run), audio.audioSystem(), &audio);
}

namespace {

// The assistant's window over the app's controller, made on first use and kept with it.
onboarding::GrantGuide* appGrantGuide(Run& run) {
    // Reads the state's field instead of calling setupController(), so asking for the guide never
    // makes the controller as a side effect. An ended run or a controller not made yet gives null,
    // and callers must test for it.
    auto* s = run.live();
    if (!s || !s->setupController) return nullptr;
    if (!s->grantGuide) s->grantGuide = onboarding::GrantGuide::make(s->setupController, grantGuideServices(run));
    return s->grantGuide.get();
}

// The main window's part of the controller's seam onto the shell.
onboarding::SetupController::ShellSeam setupShellSeam(Run& run) {
    // The hooks below hold the run by reference, not weakly, so none may be called once the run is
    // gone. The controller that receives them is kept in the run's own state.
    onboarding::SetupController::ShellSeam seam;
    seam.page = [&run] { return run.nav().page(); };
    seam.setPage = [&run](seams::AppPage page) { run.nav().setPage(page); };
    seam.showWindow = [&run](std::optional<seams::AppPage> page, bool activate) { run.showWindow(page, activate); };
    // Without a main window this is false; with one, the window's key state alone gives the
    // answer.
    seam.windowKeyAndAppActive = [&run] { return run.window() && run.window()->isKey(); };
    seam.noteLeaving = [&run] { run.noteLeaving(); };
    seam.quit = [&run] { run.requestQuit(); };
    seam.endPermissionGuide = [&run](bool returnToApp) { run.endPermissionGuide(returnToApp); };
    return seam;
}

// Where the user gives a grant on the simulated Mac.
onboarding::SetupController::Places grantPlaces(Run& run) {
    onboarding::SetupController::Places places;
    places.openURL = [&run](const std::string& url) { run.openURL(url); };
    places.prompt = [&run](Permission p) { quendalkit::PermissionRequester::request(p, run.demoMac().permissions); };
    // Asked again on each call, so a changed access setting is seen. Only defaultBehavior counts
    // as asking; every other behavior gives false.
    places.pasteAsksOnEachRead = [&run] {
        return run.demoMac().pasteboard->accessBehavior() == platform::pasteboard::AccessBehavior::defaultBehavior;
    };
    // Reading once raises the system's paste prompt; the text itself is of no use here and is
    // dropped at once, never kept or logged.
    places.readPasteboardOnce = [&run] { (void)run.demoMac().pasteboard->string(); };
    return places;
}

} // namespace

// Runs while the setup controller is being made, so nothing here may ask for setupController()
// directly. What is read outside a hook, such as the audio model and the setup checks, is needed
// at that moment; what a hook names is looked up only when the hook runs.
onboarding::SetupController::Services setupServices(Run& run) {
    onboarding::SetupController::Services s;
    DemoMac& w = run.demoMac();
    s.storeFile = run.dataDirectory() / "onboarding.json";
    s.environment = run.environment();
    s.defaults = w.defaults;
    s.system = w.system;
    // The build is copied into the hook now, so later calls answer without going through the run's
    // state.
    s.build = [build = run.state("the app's build").appVersion.build] { return build; };
    // This lambda is a coroutine: its captured `run` lives in the closure, not in the coroutine's
    // frame. The stored hook must therefore outlive each task it starts.
    s.readGear = [&run]() -> runtime::Task<void> {
        co_await run.audio().readDevices();
        // Displays are refreshed only after the audio devices have been read. Without a display
        // registry the task ends with the audio part alone.
        if (auto registry = run.displayModel().registry()) co_await registry->refreshNow();
    };
    s.scan = [&run] { return onboarding::GearScanner::current(onboardingMac(run), onboardingShell(run)); };
    // Copies the names in the store's order; two recipes with the same name both appear.
    s.recipeNames = [&run] {
        std::vector<std::string> names;
        for (const auto& r : run.recipes().recipes()) names.push_back(r.name);
        return names;
    };
    s.applyPlan = [&run](const quendalkit::StarterPlan& plan, const std::set<std::string>& accepted,
                         const std::string& name) {
        (void)onboarding::Starter::apply(onboardingShell(run), plan, accepted, true, name);
    };
    s.audio = &run.audio();
    s.checker = setupPermissionChecker(run);
    s.checks = run.setupChecks();
    // The probe is the same object as the checks, so this line has to follow the one that sets
    // them.
    s.probe = s.checks;
    s.resetter = std::make_shared<onboarding::OwnPermissionResetter>(
        w.processes, [b = run.state("the app's bundle").setup.bundle] { return b; }, run.environment());
    // This and the next two hooks read the current settings on each call, so a switch flipped
    // during the setup is seen without building the services again.
    s.enabledFeatures = [&run] { return run.features().enabled(); };
    s.inputEnabled = [&run] { return run.input().settings.get().enabled; };
    s.clipboardEnabled = [&run] { return run.clipboard().settings().enabled; };
    s.shell = setupShellSeam(run);
    s.guide.show = [&run] {
        if (auto* g = appGrantGuide(run)) g->show();
    };
    s.guide.stop = [&run] {
        // Unlike show, stop looks only at a guide that already exists. Going through appGrantGuide
        // here would make a guide merely to stop it.
        if (auto* st = run.live(); st && st->grantGuide) st->grantGuide->stop();
    };
    s.guide.placeBesideSettingsOnce = [&run] {
        if (auto* g = appGrantGuide(run)) g->placeBesideSettingsOnce();
    };
    s.places = grantPlaces(run);
    s.relaunch.processes = w.processes;
    s.relaunch.pid = [] { return static_cast<long>(::getpid()); };
    s.relaunch.bundlePath = [path = run.state("the app's bundle").setup.bundle.path] { return path; };
    s.mac = onboardingMac(run);
    s.onboarding = onboardingShell(run);
    return s;
}

// Like the setup hooks, most of these hold the run by reference, so the guide made from them must
// not use them after the run has gone.
onboarding::GrantGuide::Services grantGuideServices(Run& run) {
    onboarding::GrantGuide::Services s;
    s.makeWindow = [&run](seams::WindowRequest r) -> std::unique_ptr<seams::ShellWindow> {
        // The window is registered under the app's own process id, read from the simulated
        // workspace.
        return run.makeListedWindow(std::move(r), run.demoMac().workspace->ownPID());
    };
    s.beginGuide = [&run] { return run.beginPermissionGuide(); };
    // The Mac's services are gathered once, when this hook is made, but the front System Settings
    // window is looked up on each call, so the guide can follow it as it opens, moves or closes.
    s.settingsWindow = [mac = onboardingMac(run)] {
        return onboarding::GrantGuide::frontWindowOf(mac, desk::SimulatedSystemSettings::bundleIdentifier);
    };
    s.screens = [&run] { return run.screenMapping(); };
    s.visibleFrame = [&run](viewkit::Point p) -> std::optional<viewkit::Rect> {
        auto* windows = run.windowSystem();
        // No window system means no visible frame, and the guide has to cope with having none for
        // a point.
        return windows ? windows->visibleFrame(p) : std::nullopt;
    };
    s.openURL = [&run](const std::string& url) { run.openURL(url); };
    s.revealApp = [&run] { run.revealAppBundle(); };
    return s;
}

} // namespace wiring

std::shared_ptr<onboarding::SetupChecks> Run::setupChecks() { return made(Stage::setupChecks).setupChecks; }

// Needs the audio model in `s` already, since it is dereferenced here. The display, audio and
// input models are passed as plain pointers, which give the checks no ownership of them.
void Run::makeSetupChecks(State& s) {
    s.setupChecks = onboarding::SetupChecks::make({s.model.get(), s.audio.get(), s.input.get()},
                                                  wiring::onboardingMac(*this), s.audio->audioSystem());
}

onboarding::SetupController& Run::setupController() { return *made(Stage::setupController).setupController; }

// setupServices calls setupChecks(), so making the controller also makes the checks when they are
// not there yet.
void Run::makeSetupController(State& s) {
    s.setupController = onboarding::SetupController::make(wiring::setupServices(*this));
}

// For callers that must not bring the controller into being: null before the state exists and
// until the controller has been made.
onboarding::SetupController* Run::setupControllerIfMade() { return state_ ? state_->setupController.get() : nullptr; }

// Makes the controller if needed, unlike setupControllerIfMade, so asking this question has that
// side effect.
bool Run::setupHasStepsToShow() { return setupController().showsSetup(); }

void Run::startSetup() {
    // The display registry, the audio device watch and the setup flow start here.
    setupController().beginLaunch();
    // Documents an earlier run kept waiting on the setup (it quit or restarted itself before
    // the setup ended) wait again, and open as handed documents do once it has ended.
    setupController().holdStoredFiles([weak = weak_from_this()](const std::filesystem::path& file) {
        // The callback may come long after this call, so it holds the run weakly and drops the
        // file when the run is gone, has ended or is quitting. Each file is opened by a call of
        // its own, as a list of one.
        if (const auto run = weak.lock(); run && run->live() && !run->live()->quitting) run->openDocuments({file});
    });
    note("setup.start");
}

} // namespace shell
