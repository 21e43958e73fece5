#include "Quendal/Onboarding/SetupController.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/System/MainBundle.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Onboarding/Starter.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Quendal/Onboarding/OnboardingShell.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "Runtime/Runtime.h"

#include <unistd.h>

namespace shell {

using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;

namespace {

std::shared_ptr<SetupController>& setupControllerSlot() {
    static std::shared_ptr<SetupController> slot;
    return slot;
}

} // namespace

// ---- creation

std::shared_ptr<SetupController> SetupController::make(Services services) {
    return std::shared_ptr<SetupController>(new SetupController(std::move(services)));
}

SetupController::SetupController(Services services)
    : services_(std::move(services)), store_(services_.storeFile),
      taste_{services_.checker, services_.probe, services_.resetter} {
    const auto& env = services_.environment;
    // A debug window starts with the setup done, unless it is to show the setup page itself.
    const bool pageIsSetup = env.unknownPage == std::optional<std::string>("setup");
    const bool debug = env.debugWindow && !pageIsSetup;
    SetupStep initial = SetupStep::gear;
    if (debug) initial = SetupStep::complete;
    else if (env.dataDirectory) initial = SetupStep::gear;
    else if (services_.defaults && services_.defaults->boolean(welcomedKey).value_or(false)) initial = SetupStep::complete;
    progress_ = store_.load(SetupProgress(initial));
}

void SetupController::setProgress(SetupProgress progress) {
    change([&](SetupProgress& p) { p = std::move(progress); });
}

// ---- the app's controller

bool SetupController::hasShared() { return setupControllerSlot() != nullptr; }

void SetupController::dropShared() {
    if (auto& slot = setupControllerSlot()) {
        slot->run_.cancel();
        slot->checks_.tasteWork_.cancel();
        slot->grants_.audioCheckTimeout_.cancel();
        slot->flows_.scanWork_.cancel();
        slot.reset();
    }
}

SetupController& SetupController::shared() {
    auto& slot = setupControllerSlot();
    if (!slot) slot = make(appServices());
    return *slot;
}

SetupController::Services SetupController::appServices() {
    Services s;
    s.storeFile = OnboardingShell::dataDirectory() / "onboarding.json";
    s.environment = OnboardingShell::environment();
    s.defaults = OnboardingShell::defaults();
    s.system = OnboardingShell::system();
    s.build = [] { return seams::AppInfo::build(); };
    s.readGear = []() -> runtime::Task<void> {
        co_await OnboardingShell::audio().readDevices();
        if (auto registry = OnboardingShell::model().registry()) co_await registry->refreshNow();
    };
    s.scan = [] { return GearScanner::current(); };
    s.recipeNames = [] {
        std::vector<std::string> names;
        for (const auto& r : OnboardingShell::recipes().recipes()) names.push_back(r.name);
        return names;
    };
    s.applyPlan = [](const quendalkit::StarterPlan& plan, const std::set<std::string>& accepted, const std::string& name) {
        (void)Starter::apply(plan, accepted, true, name);
    };
    auto* audio = &OnboardingShell::audio();
    s.audio = audio;
    s.checker = std::make_shared<SetupPermissionChecker>(audio);
    s.checks = SetupChecks::shared();
    s.probe = s.checks;
    s.resetter = std::make_shared<OwnPermissionResetter>();
    s.enabledFeatures = [] { return OnboardingShell::features().enabled(); };
    s.inputEnabled = [] { return OnboardingShell::input().settings.get().enabled; };
    s.clipboardEnabled = [] { return OnboardingShell::clipboard().settings().enabled; };
    s.shell.page = [] { return OnboardingShell::nav().page(); };
    s.shell.setPage = [](seams::AppPage page) { OnboardingShell::nav().setPage(page); };
    s.shell.showWindow = [](std::optional<seams::AppPage> page, bool activate) { OnboardingShell::showWindow(page, activate); };
    s.shell.windowKeyAndAppActive = [] { return OnboardingShell::window() && OnboardingShell::window()->isKey(); };
    s.shell.noteLeaving = [] { OnboardingShell::noteLeaving(); };
    s.shell.quit = [] { OnboardingShell::requestQuit(); };
    s.shell.endPermissionGuide = [](bool returnToApp) { OnboardingShell::endPermissionGuide(returnToApp); };
    // The assistant window, made on first use over the app's controller and kept with it.
    auto guide = std::make_shared<std::shared_ptr<GrantGuide>>();
    auto guideOnce = [guide]() -> GrantGuide* {
        if (!*guide && SetupController::hasShared()) *guide = GrantGuide::make(SetupController::shared().weak_from_this(), GrantGuide::appServices());
        return guide->get();
    };
    s.guide.show = [guideOnce] { if (auto* g = guideOnce()) g->show(); };
    s.guide.stop = [guide] { if (*guide) (*guide)->stop(); };
    s.guide.placeBesideSettingsOnce = [guideOnce] { if (auto* g = guideOnce()) g->placeBesideSettingsOnce(); };
    s.places.openURL = [](const std::string& url) { OnboardingShell::openURL(url); };
    s.relaunch.processes = OnboardingShell::childProcesses();
    s.relaunch.pid = [] { return static_cast<long>(::getpid()); };
    s.relaunch.bundlePath = [] { return platform::system::mainBundle().path; };
    s.places.prompt = [](Permission p) { quendalkit::PermissionRequester::request(p, OnboardingShell::permissions()); };
    s.places.pasteAsksOnEachRead = [] {
        return OnboardingShell::pasteboard()->accessBehavior() == platform::pasteboard::AccessBehavior::defaultBehavior;
    };
    // Reading once raises the system's paste prompt; the text itself is of no use here and is
    // dropped at once, never kept or logged.
    s.places.readPasteboardOnce = [] { (void)OnboardingShell::pasteboard()->string(); };
    return s;
}

} // namespace shell
