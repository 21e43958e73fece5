#pragma once
// What the shell's wiring files share, private to the shell: the storage of a run's objects
// (Shared::State, held by the Run) and the few helpers that more than one file calls, each
// handed the run it works for. The objects themselves are made in the wiring file of their
// feature (Wiring/), the windows in ShellWindows.cpp.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/DemoMac.h"
#include "Quendal/Shell/DrawerWindowReader.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Shared.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"
#include "Support/UUID.h"

namespace quendalkit {
class AutoSwitchTimer;
}

namespace tv {
class AddTVSheets;
}
namespace controls {
class ShortcutRecording;
}
namespace vennickapp {
struct PlacedDisplayPreset;
}

namespace shell {

using quendalkit::Feature;

// A step of the ending that is no object's own: run when the shell's objects end, at its place
// in the order (the member's place in State).
class AtEnd {
  public:
    AtEnd(const char* name, std::function<void()> run) : name_(name), run_(std::move(run)) {}
    ~AtEnd();
    AtEnd(const AtEnd&) = delete;
    AtEnd& operator=(const AtEnd&) = delete;

  private:
    const char* name_;
    std::function<void()> run_;
};

// The models of one run in the one order they are made in: asking for any of them makes every
// model above it first, in this order (Run::made), so whoever asks first, the run is made the
// same way. A model's making may use only the models above it; one that reaches further down is
// refused (MadeOutOfOrder). They end in the reverse order: the State members below follow it.
namespace wiring {
enum class Stage : int {
    none,
    // what the pages share and needs nothing
    nav,
    shortcutRecording,
    venue,
    updates,
    // the demo Mac, and the backups, whose recovery puts back an interrupted restore before any
    // model below reads its settings
    mac,
    backups,
    // the feature models, in the order the recipe store registers their surfaces
    features,
    audio,
    windowModel,
    input,
    display,
    clipboard,
    // the recipes over them, and what works over the recipes
    recipeStore,
    typingLanguage,
    saveBar,
    presets,
    // what the backup pages ask of the models
    connectedGear,
    backupUpdates,
    // the first-run setup over every model above
    setupChecks,
    setupController,
    // the sharing venue's controller: it connects the venue state to the shelf, so nothing
    // above makes it
    vennick,
    last = vennick,
};
} // namespace wiring
using wiring::Stage;

// What one run is made from and its models, a member group per stage in the order of Stage.
// The models end by construction: the destructor ends each stage made, in the reverse of their
// making (each stage's end in kMakings, Run.cpp), and it runs only once what shows them has
// ended (State's own members: a base ends after its derived class's members). What the run is
// made from ends last, with the members.
struct Shared::Models {
    // ---- what the run is made from
    Setup setup;
    seams::ShellEnvironment env;
    std::filesystem::path dataDir;
    seams::AppVersion appVersion;  // the version and build of the setup's bundle
    Stage made = Stage::none;      // the last stage made
    Stage making = Stage::none;    // the stage being made, none between makings
    std::optional<bool> recovered; // the launch recovery's answer, once it ran
    std::map<Feature, std::function<void(bool)>> engines;
    std::map<Feature, bool> engineOn;
    std::function<void(const std::filesystem::path&)> sharedSetupOpener;
    // ---- the models, a group per stage in the order of Stage
    std::unique_ptr<seams::WindowNav> nav;
    // The window system's word that the app became active, counted on the navigation.
    runtime::Subscription activationWatch;
    // The pages' shortcut recorders' shared state; before the windows, so it outlives their views.
    std::shared_ptr<controls::ShortcutRecording> shortcutRecording;
    std::shared_ptr<recipesapp::VenueState> venue;
    std::unique_ptr<onboarding::UpdateController> updates;
    // The demo Mac, and the process's slots for as long as it lives.
    std::unique_ptr<DemoMac> world;
    std::unique_ptr<ProcessSlots> processSlots;
    // System Settings only reads the Mac: made when a settings link first opens.
    std::shared_ptr<desk::SimulatedSystemSettings> systemSettings;
    int systemSettingsPID = 0; // the run of System Settings that owns its window
    std::shared_ptr<backupsapp::BackupController> backups;
    std::unique_ptr<quendalkit::FeatureStore> features;
    std::shared_ptr<audioapp::AudioModel> audio;
    std::shared_ptr<windows::WindowModel> windowModel;
    std::shared_ptr<input::InputController> input;
    std::shared_ptr<displayapp::AppModel> model;
    std::shared_ptr<clipboardapp::ClipboardController> clipboard;
    std::unique_ptr<quendalkit::RecipeStore> recipeStore;
    std::optional<quendalkit::RecipeFileStore::Loaded> recipes; // what the start-up's load found
    std::shared_ptr<recipesapp::TypingLanguageController> typingLanguage;
    std::shared_ptr<quendalkit::SaveBarController> saveBar;
    std::unique_ptr<quendalkit::PresetLibrary> presets;
    // What the backup pages ask of the shell: connected gear and the update check, with their
    // watches on the models above.
    std::shared_ptr<backupsapp::ConnectedGear> gear;
    std::vector<runtime::Subscription> gearWatch;
    std::shared_ptr<backupsapp::BackupUpdates> backupUpdates;
    runtime::Subscription backupUpdatesWatch;
    // The first-run setup and the grants, and its live checks (over every model above).
    std::shared_ptr<onboarding::SetupChecks> setupChecks;
    std::shared_ptr<onboarding::SetupController> setupController;
    // The permission assistant's window over the controller, made when it is first asked for.
    std::shared_ptr<onboarding::GrantGuide> grantGuide;
    std::shared_ptr<vennickapp::VennickController> vennick;
    std::vector<runtime::Subscription> vennickWatch;

    Models() = default;
    ~Models();
    Models(const Models&) = delete;
    Models& operator=(const Models&) = delete;

    // Ends the stages made after `keep`, the last first, and notes each in the endings.
    void endStagesAfter(Stage keep);

    // Each ends the work of its object, if made, before the object goes (a stage's end).
    static void stop(audioapp::AudioModel* audio);
    static void stop(input::InputController* input);
    static void stop(vennickapp::VennickController* vennick);
    static void stop(onboarding::SetupController* setup);
    static void endDisplays(std::shared_ptr<displayapp::AppModel>& model);
};

// The shell's objects of one run: its models (the base), then what shows and watches them (the
// windows, the desk, the watches, made when the app shows or starts them), declared in the order
// of making. These end first, in the reverse of this order; the steps that must run before one
// of them goes are AtEnd members just below it, so they run just before it ends.
struct Shared::State : Shared::Models {
    // ---- the windows (their views hold the models), made when shown
    std::shared_ptr<clipboardapp::PickerPanel> picker; // the clipboard's, made with it
    // The add-a-TV sheets of this run (none until the app sets its TV desk's services).
    std::shared_ptr<tv::AddTVSheets> addTVSheets;
    std::unique_ptr<seams::ShellWindow> window;
    std::uint64_t ownWindowID = 0; // the main window in the simulated window server
    AtEnd unlistOwnWindow{"main window", [this] { unlistWindow(ownWindowID); }};
    std::unique_ptr<seams::ShellWindow> drawer;
    std::shared_ptr<desk::DeskModel> deskModel;
    std::unique_ptr<seams::ShellWindow> desk;
    std::unique_ptr<seams::ShellWindow> systemSettingsWindow;
    std::shared_ptr<DrawerWindowReader::Reader> reader;
    bool guideMode = false, guideReturnsToDrawer = false, regularActivation = false;
    // The permission guide hid the drawer or the main window as it began: it comes back when
    // the guide ends, however it ends.
    bool guideHidSomething = false;
    // ---- the watches over the models: the automatic switch, the save bar's, the features',
    // the setup progress (engines follow its step and parked features)
    runtime::Subscription switchWatch;
    std::unique_ptr<quendalkit::AutoSwitchTimer> autoSwitch;
    bool settingsChangeQueued = false;
    // Every model's settings, watched for the save bar.
    std::vector<runtime::Subscription> settingsWatch;
    runtime::Subscription featuresWatch;
    runtime::Subscription setupWatch;
    // ---- the start-up
    runtime::CancelHandle windowTimer;
    AtEnd cancelWindowTimer{"window timer", [this] { windowTimer.cancel(); }};
    bool launched = false;
    bool quitting = false;
    // A link clicked in a window that outlives this shell opens nothing: first to end.
    AtEnd unhookWindows{"window hooks", [this] { unhookWindowSystem(setup.windows); }};

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

  private:
    // Takes the window off the window server of this run's Mac (still here: it ends last).
    void unlistWindow(std::uint64_t& id);
    static void unhookWindowSystem(seams::WindowSystem* windows);
};

namespace wiring {

// What ended in the last reset (or the last making that failed), in the order it ended: the
// AtEnd steps by their names, each stage by its name (nameOf).
std::vector<std::string>& endings();
// Notes a step of an ending in the endings, then tells the watch (Shared::watchEndings).
void noteEnded(const char* name);
std::function<void(const std::string&)>& endingWatch();
// What each stage is called ("the audio model").
const char* nameOf(Stage stage);

// Lists the main window as this app's focused window in the simulated window server of the run's
// Mac; its id there (ScreenMapping.cpp).
std::uint64_t registerOwnWindow(Run& run, seams::ShellWindow& window);

// Whether a window of the run that can show the automatic-switch question is open (ShellWindows.cpp).
bool switchQuestionHasHost(Run& run);
// The user closed the window that showed the automatic-switch question: that answers "stay"
// (ShellWindows.cpp).
void staysWhenTheQuestionLosesItsWindow(Run& run);

// Stores a shared setup's display preset through the run's display model: the stored name, none
// when it could not be stored (VennickWiring.cpp).
std::optional<std::string> addVennickDisplayPreset(Run& run, const std::string& name, const std::string& displayKey,
                                                   const std::map<std::string, std::int64_t>& values,
                                                   const support::UUID& id);
// Removes a display preset a take stored, by its id when known; true once it is gone.
bool removeVennickDisplayPreset(Run& run, const vennickapp::PlacedDisplayPreset& preset);
// Connects the venue controller just made to the venue state, the share sessions and the
// shared-setup opener (VenueWiring.cpp).
void connectVenue(Run& run, Shared::State& s);
// Puts each feature's engine in place, unless one was set before (FeaturesWiring.cpp).
void registerFeatureEngines(Run& run, Shared::State& s);

} // namespace wiring

} // namespace shell
