// The shared objects' storage: made from the setup, ended in the reverse of the order of making
// (the members' order in State). Each object is made in its feature's file in Wiring/, the
// windows in ShellWindows.cpp.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <stdexcept>

#include "Platform/Accessibility/SimulatedWindowServer.h"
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

NoShellRun::NoShellRun(const std::string& asked)
    : std::logic_error(asked + " was asked for before Shared::configure (or after Shared::reset)") {}

namespace wiring {

std::unique_ptr<Shared::State>& slot() {
    static std::unique_ptr<Shared::State> s;
    return s;
}

void note(std::string step) { traceLog().push_back(std::move(step)); }

Shared::State& running(const char* asked) {
    if (!slot()) throw NoShellRun(asked);
    return *slot();
}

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

Shared::State& Shared::state(const char* asked) { return wiring::running(asked); }

void Shared::reset() {
    auto& s = slot();
    if (!s) return;
    wiring::endings().clear();
    // The members end in the reverse of their order in State (the order of making).
    s.reset();
}

const std::vector<std::string>& Shared::endings() { return wiring::endings(); }

// ---- shared objects

const seams::ShellEnvironment& Shared::environment() { return state().env; }
const std::filesystem::path& Shared::dataDirectory() { return state().dataDir; }

const std::vector<std::string>& Shared::trace() { return traceLog(); }

} // namespace shell
