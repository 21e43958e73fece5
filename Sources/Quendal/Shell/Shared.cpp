// The shared objects' storage and the one order of making: made from the setup, stage by stage
// in the order of Stage, and ended in the reverse order (the members' order in State). Each
// stage is made in its feature's file in Wiring/, the windows in ShellWindows.cpp.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <stdexcept>

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Backups/BackupViews.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Controls/ShortcutRecorder.h"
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
#include "Support/Paths.h"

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

namespace {

// The order of making, written once: each stage with its name, its making and its end, in the
// order of Stage (the static_assert below holds the two together). A stage's end stops its
// objects' work and lets them go; the stages end in the reverse of this order.
using Models = Shared::Models;
struct Making {
    Stage stage;
    const char* name;
    void (*make)(Shared::State&);
    void (*end)(Models&);
};

constexpr Making kMakings[] = {
    {Stage::nav, "the window navigation", [](Shared::State& s) { s.nav = std::make_unique<seams::WindowNav>(); },
     [](Models& s) { s.nav.reset(); }},
    {Stage::shortcutRecording, "the shortcut recorders",
     [](Shared::State& s) { s.shortcutRecording = std::make_shared<controls::ShortcutRecording>(); },
     [](Models& s) { s.shortcutRecording.reset(); }},
    {Stage::venue, "the venue state", [](Shared::State& s) { s.venue = std::make_shared<recipesapp::VenueState>(); },
     [](Models& s) { s.venue.reset(); }},
    {Stage::updates, "the update controller", Makings::makeUpdates, [](Models& s) { s.updates.reset(); }},
    {Stage::mac, "the demo Mac", Makings::makeMac,
     [](Models& s) {
         s.systemSettingsPID = 0;
         s.systemSettings.reset();
         s.processSlots.reset();
         s.world.reset();
     }},
    {Stage::backups, "the backups", Makings::makeBackups, [](Models& s) { s.backups.reset(); }},
    {Stage::features, "the feature store", Makings::makeFeatures, [](Models& s) { s.features.reset(); }},
    {Stage::audio, "the audio model", Makings::makeAudio,
     [](Models& s) {
         Models::stop(s.audio.get());
         s.audio.reset();
     }},
    {Stage::windowModel, "the window model", Makings::makeWindowModel, [](Models& s) { s.windowModel.reset(); }},
    {Stage::input, "the input controller", Makings::makeInput,
     [](Models& s) {
         Models::stop(s.input.get());
         s.input.reset();
     }},
    {Stage::display, "the display model", Makings::makeDisplay, [](Models& s) { Models::endDisplays(s.model); }},
    {Stage::clipboard, "the clipboard history", Makings::makeClipboard, [](Models& s) { s.clipboard.reset(); }},
    {Stage::recipeStore, "the recipe store", Makings::makeRecipeStore,
     [](Models& s) {
         s.recipes.reset();
         s.recipeStore.reset();
     }},
    {Stage::typingLanguage, "the typing language", Makings::makeTypingLanguage,
     [](Models& s) { s.typingLanguage.reset(); }},
    {Stage::saveBar, "the save bar", Makings::makeSaveBar, [](Models& s) { s.saveBar.reset(); }},
    {Stage::presets, "the saved copies", Makings::makePresets, [](Models& s) { s.presets.reset(); }},
    {Stage::connectedGear, "the connected gear", Makings::makeConnectedGear,
     [](Models& s) {
         s.gearWatch.clear();
         s.gear.reset();
     }},
    {Stage::backupUpdates, "the backups' update check", Makings::makeBackupUpdates,
     [](Models& s) {
         s.backupUpdatesWatch.reset();
         s.backupUpdates.reset();
     }},
    {Stage::setupChecks, "the setup checks", Makings::makeSetupChecks, [](Models& s) { s.setupChecks.reset(); }},
    {Stage::setupController, "the setup controller", Makings::makeSetupController,
     [](Models& s) {
         Models::stop(s.setupController.get());
         s.grantGuide.reset();
         s.setupController.reset();
     }},
    {Stage::vennick, "the venue controller", Makings::makeVennick,
     [](Models& s) {
         s.vennickWatch.clear();
         Models::stop(s.vennick.get());
         s.vennick.reset();
     }},
};

constexpr bool inStageOrder() {
    int next = static_cast<int>(Stage::none) + 1;
    for (const auto& m : kMakings)
        if (static_cast<int>(m.stage) != next++) return false;
    return next == static_cast<int>(Stage::last) + 1;
}
static_assert(inStageOrder(), "kMakings lists every stage once, in the order of Stage");

} // namespace

const Making& makingOf(Stage stage) { return kMakings[static_cast<int>(stage) - 1]; }

const char* nameOf(Stage stage) { return stage == Stage::none ? "nothing" : makingOf(stage).name; }

Shared::State& made(Stage stage) {
    auto& s = running(nameOf(stage));
    if (s.made >= stage) return s;
    // A making may use only what is made before it: anything else would make the first
    // caller decide the order again.
    if (s.making != Stage::none) throw MadeOutOfOrder(nameOf(s.making), nameOf(stage));
    const Stage before = s.made;
    while (s.made < stage) {
        const auto next = static_cast<Stage>(static_cast<int>(s.made) + 1);
        s.making = next;
        try {
            makingOf(next).make(s);
        } catch (...) {
            // Nothing half set: the stage that failed and those this call made before it end,
            // the last first, and the next call makes them again.
            s.making = Stage::none;
            s.made = next;
            endings().clear();
            s.endStagesAfter(before);
            throw;
        }
        s.making = Stage::none;
        s.made = next;
    }
    return s;
}

} // namespace wiring

void Shared::Models::endStagesAfter(Stage keep) {
    while (made > keep) {
        const auto& m = wiring::makingOf(made);
        made = static_cast<Stage>(static_cast<int>(made) - 1);
        m.end(*this);
        wiring::endings().push_back(m.name);
    }
}

Shared::Models::~Models() { endStagesAfter(Stage::none); }

MadeOutOfOrder::MadeOutOfOrder(const char* making, const char* asked)
    : std::logic_error(std::string(making) + " asked for " + asked + ", which is made after it") {}

using wiring::slot;

void Shared::configure(Setup setup) {
    reset();
    traceLog().clear();
    auto s = std::make_unique<State>();
    s->env = setup.environment;
    s->dataDir = dataDirectoryOf(setup, s->env);
    s->appVersion = seams::AppVersion::of(setup.bundle);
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

std::filesystem::path Shared::dataDirectoryOf(const Setup& setup, const seams::ShellEnvironment& env) {
    if (!setup.dataDirectory.empty()) return setup.dataDirectory;
    if (env.dataDirectory) return *env.dataDirectory;
    // The standard folder: the process's QUENDAL_DATA_DIR is not read again.
    return support::dataDirectory(std::nullopt);
}

std::filesystem::path Shared::macRootOf(const Setup& setup, const seams::ShellEnvironment& env) {
    if (!setup.macRoot.empty()) return setup.macRoot;
    if (env.macRoot) return std::filesystem::path(*env.macRoot);
    return dataDirectoryOf(setup, env) / "Simulated Mac";
}

Shared::State& Shared::state(const char* asked) { return wiring::running(asked); }

void Shared::reset() {
    auto& s = slot();
    if (!s) return;
    wiring::endings().clear();
    // What shows the models ends first, then each stage in the reverse of its making (~Models).
    s.reset();
}

const std::vector<std::string>& Shared::endings() { return wiring::endings(); }

std::vector<std::string> Shared::made() {
    std::vector<std::string> names;
    if (!slot()) return names;
    for (int k = 1; k <= static_cast<int>(slot()->made); ++k) names.emplace_back(wiring::nameOf(static_cast<Stage>(k)));
    return names;
}

// ---- shared objects

const seams::ShellEnvironment& Shared::environment() { return state().env; }
const std::filesystem::path& Shared::dataDirectory() { return state().dataDir; }

const std::vector<std::string>& Shared::trace() { return traceLog(); }

} // namespace shell
