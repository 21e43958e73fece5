// One run: what it is made from, the one order of making (each stage made from the setup in
// the order of Stage, in its feature's file in Wiring/, and ended in the reverse order), and
// the process slot the Shared face forwards to.
#include "Quendal/Shell/Run.h"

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

namespace shell {

namespace {

// The run the Shared face forwards to: the newest one alive.
Run*& currentRun() {
    static Run* run = nullptr;
    return run;
}

} // namespace

NoShellRun::NoShellRun(const std::string& asked)
    : std::logic_error(asked + " was asked for before Shared::configure (or after Shared::reset)") {}

MadeOutOfOrder::MadeOutOfOrder(const char* making, const char* asked)
    : std::logic_error(std::string(making) + " asked for " + asked + ", which is made after it") {}

// The order of making, written once: each stage with its name, its making and its end, in the
// order of Stage (the static_assert below holds the two together). A stage's end stops its
// objects' work and lets them go; the stages end in the reverse of this order.
struct Run::Making {
    Stage stage;
    const char* name;
    void (*make)(Run&, State&);
    void (*end)(Shared::Models&);
};

std::span<const Run::Making> Run::makings() {
    using Models = Shared::Models;
    static constexpr Making kMakings[] = {
        {Stage::nav, "the window navigation",
         [](Run&, State& s) {
             s.nav = std::make_unique<seams::WindowNav>();
             // The pages that read live state again on activation follow every return to the
             // app, coming back from System Settings among them, not only the shell's own.
             if (s.setup.windows)
                 s.activationWatch = s.setup.windows->observeActivation([nav = s.nav.get()] { nav->noteActivated(); });
         },
         [](Models& s) {
             s.activationWatch.reset();
             s.nav.reset();
         }},
        {Stage::shortcutRecording, "the shortcut recorders",
         [](Run&, State& s) { s.shortcutRecording = std::make_shared<controls::ShortcutRecording>(); },
         [](Models& s) { s.shortcutRecording.reset(); }},
        {Stage::venue, "the venue state", [](Run&, State& s) { s.venue = std::make_shared<recipesapp::VenueState>(); },
         [](Models& s) { s.venue.reset(); }},
        {Stage::updates, "the update controller", [](Run& r, State& s) { r.makeUpdates(s); },
         [](Models& s) { s.updates.reset(); }},
        {Stage::mac, "the demo Mac", [](Run& r, State& s) { r.makeMac(s); },
         [](Models& s) {
             s.systemSettingsPID = 0;
             s.systemSettings.reset();
             s.processSlots.reset();
             s.world.reset();
         }},
        {Stage::backups, "the backups", [](Run& r, State& s) { r.makeBackups(s); },
         [](Models& s) { s.backups.reset(); }},
        {Stage::features, "the feature store", [](Run& r, State& s) { r.makeFeatures(s); },
         [](Models& s) { s.features.reset(); }},
        {Stage::audio, "the audio model", [](Run& r, State& s) { r.makeAudio(s); },
         [](Models& s) {
             Models::stop(s.audio.get());
             s.audio.reset();
         }},
        {Stage::windowModel, "the window model", [](Run& r, State& s) { r.makeWindowModel(s); },
         [](Models& s) { s.windowModel.reset(); }},
        {Stage::input, "the input controller", [](Run& r, State& s) { r.makeInput(s); },
         [](Models& s) {
             Models::stop(s.input.get());
             s.input.reset();
         }},
        {Stage::display, "the display model", [](Run& r, State& s) { r.makeDisplay(s); },
         [](Models& s) { Models::endDisplays(s.model); }},
        {Stage::clipboard, "the clipboard history", [](Run& r, State& s) { r.makeClipboard(s); },
         [](Models& s) { s.clipboard.reset(); }},
        {Stage::recipeStore, "the recipe store", [](Run& r, State& s) { r.makeRecipeStore(s); },
         [](Models& s) {
             s.recipes.reset();
             s.recipeStore.reset();
         }},
        {Stage::typingLanguage, "the typing language", [](Run& r, State& s) { r.makeTypingLanguage(s); },
         [](Models& s) { s.typingLanguage.reset(); }},
        {Stage::saveBar, "the save bar", [](Run& r, State& s) { r.makeSaveBar(s); },
         [](Models& s) { s.saveBar.reset(); }},
        {Stage::presets, "the saved copies", [](Run& r, State& s) { r.makePresets(s); },
         [](Models& s) { s.presets.reset(); }},
        {Stage::connectedGear, "the connected gear", [](Run& r, State& s) { r.makeConnectedGear(s); },
         [](Models& s) {
             s.gearWatch.clear();
             s.gear.reset();
         }},
        {Stage::backupUpdates, "the backups' update check", [](Run& r, State& s) { r.makeBackupUpdates(s); },
         [](Models& s) {
             s.backupUpdatesWatch.reset();
             s.backupUpdates.reset();
         }},
        {Stage::setupChecks, "the setup checks", [](Run& r, State& s) { r.makeSetupChecks(s); },
         [](Models& s) { s.setupChecks.reset(); }},
        {Stage::setupController, "the setup controller", [](Run& r, State& s) { r.makeSetupController(s); },
         [](Models& s) {
             Models::stop(s.setupController.get());
             s.grantGuide.reset();
             s.setupController.reset();
         }},
        {Stage::vennick, "the venue controller", [](Run& r, State& s) { r.makeVennick(s); },
         [](Models& s) {
             s.vennickWatch.clear();
             Models::stop(s.vennick.get());
             s.vennick.reset();
         }},
    };

    constexpr auto inStageOrder = [] {
        int next = static_cast<int>(Stage::none) + 1;
        for (const auto& m : kMakings)
            if (static_cast<int>(m.stage) != next++) return false;
        return next == static_cast<int>(Stage::last) + 1;
    };
    static_assert(inStageOrder(), "kMakings lists every stage once, in the order of Stage");
    return kMakings;
}

const Run::Making& Run::makingOf(Stage stage) { return makings()[static_cast<std::size_t>(stage) - 1]; }

const char* Run::nameOfStage(Stage stage) { return makingOf(stage).name; }

Run::StageEnd Run::endOfStage(Stage stage) { return makingOf(stage).end; }

const char* wiring::nameOf(Stage stage) { return stage == Stage::none ? "nothing" : Run::nameOfStage(stage); }

Run::Run(Setup setup) : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.env = setup.environment;
    s.dataDir = Shared::dataDirectoryOf(setup, s.env);
    s.appVersion = seams::AppVersion::of(setup.bundle);
    s.setup = std::move(setup);
    if (s.setup.windows) {
        s.setup.windows->setURLOpener([this](const std::string& url) { openURL(url); });
        // A key typed into the app's windows meets the simulated Mac first, as the desk's keys do.
        s.setup.windows->setKeyboardPath([this](const viewkit::KeyEvent& typed) {
            if (!state_ || !state_->world || !state_->world->keyboard) return viewkit::KeyPassage{};
            return state_->world->keyboard->type(typed);
        });
    }
    currentRun() = this;
}

Run::~Run() {
    end();
    if (currentRun() == this) currentRun() = nullptr;
}

Run* Run::current() { return currentRun(); }

Run::Run(Ended) {}

Run& Run::face() { return currentRun() ? *currentRun() : ended(); }

Run& Run::ended() {
    static Run none{Ended{}};
    return none;
}

void Run::end() {
    if (!state_) return;
    wiring::endings().clear();
    // What shows the models ends first, then each stage in the reverse of its making (~Models).
    state_.reset();
}

Shared::State& Run::state(const char* asked) {
    if (!state_) throw NoShellRun(asked);
    return *state_;
}

Shared::State& Run::made(Stage stage) {
    auto& s = state(wiring::nameOf(stage));
    if (s.made >= stage) return s;
    // A making may use only what is made before it: anything else would make the first
    // caller decide the order again.
    if (s.making != Stage::none) throw MadeOutOfOrder(wiring::nameOf(s.making), wiring::nameOf(stage));
    const Stage before = s.made;
    while (s.made < stage) {
        const auto next = static_cast<Stage>(static_cast<int>(s.made) + 1);
        s.making = next;
        try {
            makingOf(next).make(*this, s);
        } catch (...) {
            // Nothing half set: the stage that failed and those this call made before it end,
            // the last first, and the next call makes them again.
            s.making = Stage::none;
            s.made = next;
            wiring::endings().clear();
            s.endStagesAfter(before);
            throw;
        }
        s.making = Stage::none;
        s.made = next;
    }
    return s;
}

void Shared::Models::endStagesAfter(Stage keep) {
    while (made > keep) {
        const char* name = wiring::nameOf(made);
        const auto end = Run::endOfStage(made);
        made = static_cast<Stage>(static_cast<int>(made) - 1);
        end(*this);
        wiring::noteEnded(name);
    }
}

Shared::Models::~Models() { endStagesAfter(Stage::none); }

std::vector<std::string> Run::made() {
    std::vector<std::string> names;
    if (!state_) return names;
    for (int k = 1; k <= static_cast<int>(state_->made); ++k) names.emplace_back(wiring::nameOf(static_cast<Stage>(k)));
    return names;
}

void Run::note(std::string step) { trace_.push_back(std::move(step)); }

const std::vector<std::string>& Run::trace() { return trace_; }

const seams::ShellEnvironment& Run::environment() { return state().env; }
const std::filesystem::path& Run::dataDirectory() { return state().dataDir; }

} // namespace shell
