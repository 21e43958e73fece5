// The shared objects' storage: made from the setup, dropped in the order their users need. Each
// object is made in its feature's file in Wiring/, the windows in ShellWindows.cpp.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/SimulatedHIDService.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/SimulatedTCCUtil.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Backups/BackupViews.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/SetupChecks.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/RealKeyboard.h"
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/AutoSwitchTimer.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/Runtime.h"

namespace shell {

namespace {

std::vector<std::string>& traceLog() {
    static std::vector<std::string> t;
    return t;
}

} // namespace

namespace wiring {

std::unique_ptr<Shared::State>& slot() {
    static std::unique_ptr<Shared::State> s;
    return s;
}

void note(std::string step) { traceLog().push_back(std::move(step)); }

} // namespace wiring

using wiring::slot;

void Shared::configure(Setup setup) {
    reset();
    traceLog().clear();
    auto s = std::make_unique<State>();
    s->env = setup.environment ? *setup.environment : seams::ShellEnvironment::fromProcess();
    if (!setup.dataDirectory.empty()) s->dataDir = setup.dataDirectory;
    else if (s->env.dataDirectory) s->dataDir = *s->env.dataDirectory;
    else s->dataDir = quendalkit::dataDirectory();
    s->setup = std::move(setup);
    if (s->setup.windows) {
        s->setup.windows->setURLOpener(&Shared::openURL);
        // A key typed into the app's windows meets the simulated Mac first, as the desk's keys do.
        s->setup.windows->setKeyboardPath([](const viewkit::KeyEvent& typed) {
            auto& now = slot();
            if (!now || !now->world || !now->world->keyboard) return viewkit::KeyPassage{};
            return now->world->keyboard->type(typed);
        });
    }
    slot() = std::move(s);
}

// Nothing is made before configure or after reset: a shell made from the process's environment
// would read and write the user's own data folder.
Shared::State& Shared::state() {
    if (!slot()) throw std::logic_error("The shell was used before Shared::configure (or after Shared::reset).");
    return *slot();
}

void Shared::reset() {
    auto& s = slot();
    if (!s) return;
    // A link clicked in a window that outlives this shell opens nothing.
    if (s->setup.windows) {
        s->setup.windows->setURLOpener({});
        s->setup.windows->setKeyboardPath({});
    }
    // Windows first: their views hold the models below.
    s->windowTimer.cancel();
    // The setup controller holds the models below.
    s->setupWatch.reset();
    if (s->setupController) s->setupController->stopWork();
    s->grantGuide.reset();
    s->setupController.reset();
    s->setupChecks.reset();
    s->featuresWatch.reset();
    s->settingsWatch.clear();
    s->autoSwitch.reset();
    s->switchWatch.reset();
    s->reader.reset();
    s->desk.reset();
    s->deskModel.reset();
    s->drawer.reset();
    if (const auto id = std::exchange(s->ownWindowID, 0))
        platform::accessibility::sharedWindowServer()->closeWindow(platform::workspace::sharedWorkspace()->ownPID(),
                                                                   id);
    s->window.reset();
    s->updates.reset();
    s->picker.reset();
    s->saveBar.reset();
    s->backups.reset();
    s->presets.reset();
    s->typingLanguage.reset();
    s->vennickWatch.clear();
    if (s->vennick) s->vennick->stop();
    s->vennick.reset();
    s->venue.reset();
    s->clipboard.reset();
    s->windowModel.reset();
    s->recipeStore.reset();
    std::weak_ptr<displayapp::AppModel> display = s->model;
    s->model.reset();
    // A display read still in flight holds the model until its answer is handed back on the
    // main queue. Let such reads end here, so that the model (and its worker queue) is never
    // destroyed on its own worker thread after the main queue has gone.
    if (auto* real = dynamic_cast<runtime::RealRuntime*>(&runtime::current())) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!display.expired() && std::chrono::steady_clock::now() < until) {
            real->drainMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (s->input) s->input->stopAll();
    s->input.reset();
    if (s->audio) {
        s->audio->stopEQ();
        s->audio->setActive(false, false);
    }
    s->audio.reset();
    s->recipeFile.reset();
    s->nav.reset();
    s->features.reset();
    if (s->world && s->world->displays && platform::displays::installedDisplays() == s->world->displays)
        platform::displays::installDisplays(nullptr);
    if (s->world && s->world->audio && platform::audio::sharedHardware() == s->world->audio)
        platform::audio::install(nullptr);
    if (s->world && s->world->hid && platform::hid::sharedService() == s->world->hid) platform::hid::install(nullptr);
    if (s->world && s->world->permissions && platform::permissions::permissions() == s->world->permissions)
        platform::permissions::installPermissions(nullptr);
    if (s->world) {
        auto& w = *s->world;
        if (w.events) {
            w.events->setFrontApp({});
            w.events->setKeyPanelOwner({});
            w.events->useHotKeys(nullptr);
            if (platform::events::eventSystem() == w.events) platform::events::installEventSystem(nullptr);
        }
        if (w.hotKeys && platform::events::hotKeyRegistrar() == w.hotKeys)
            platform::events::installHotKeyRegistrar(nullptr);
        if (s->world->permissions) s->world->permissions->setObserver(nullptr);
        if (s->world->processes && platform::processes::childProcesses() == s->world->processes)
            platform::processes::installChildProcesses(nullptr);
        platform::accessibility::sharedWindowServer()->usePrivacyDatabase(nullptr);
        platform::accessibility::sharedWindowServer()->useWorkspace(nullptr);
        if (auto pb = std::dynamic_pointer_cast<platform::pasteboard::SimulatedPasteboard>(
                platform::pasteboard::generalPasteboard()))
            pb->usePrivacyDatabase(nullptr);
    }
    s->world.reset();
    s.reset();
}

// ---- shared objects

const seams::ShellEnvironment& Shared::environment() { return state().env; }
const std::filesystem::path& Shared::dataDirectory() { return state().dataDir; }

const std::vector<std::string>& Shared::trace() { return traceLog(); }

} // namespace shell
