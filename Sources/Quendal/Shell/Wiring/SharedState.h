#pragma once
// What the shell's wiring files share, private to the shell: the storage of the shared objects
// (Shared::State), the start-up trace and the few helpers that more than one file calls. The
// objects themselves are made in the wiring file of their feature (Wiring/), the windows in
// ShellWindows.cpp.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct Shared::State {
    Setup setup;
    seams::ShellEnvironment env;
    std::filesystem::path dataDir;
    std::unique_ptr<DemoWorld> world;
    std::unique_ptr<quendalkit::FeatureStore> features;
    std::unique_ptr<seams::WindowNav> nav;
    // The pages' shortcut recorders' shared state; before the windows, so it outlives their views.
    std::shared_ptr<controls::ShortcutRecording> shortcutRecording;
    std::unique_ptr<quendalkit::RecipeFileStore> recipeFile;
    std::optional<quendalkit::RecipeFileStore::Loaded> recipes;
    std::unique_ptr<quendalkit::RecipeStore> recipeStore;
    std::shared_ptr<quendalkit::SaveBarController> saveBar;
    std::unique_ptr<quendalkit::PresetLibrary> presets;
    std::shared_ptr<recipesapp::TypingLanguageController> typingLanguage;
    std::shared_ptr<recipesapp::VenueState> venue;
    std::shared_ptr<vennickapp::VennickController> vennick;
    std::vector<runtime::Subscription> vennickWatch;
    std::shared_ptr<windows::WindowModel> windowModel;
    std::shared_ptr<clipboardapp::ClipboardController> clipboard;
    std::shared_ptr<clipboardapp::PickerPanel> picker;
    std::unique_ptr<onboarding::UpdateController> updates;
    // The first-run setup and the grants, its live checks and the permission assistant's window.
    std::shared_ptr<onboarding::SetupController> setupController;
    std::shared_ptr<onboarding::SetupChecks> setupChecks;
    std::shared_ptr<onboarding::GrantGuide> grantGuide;
    std::shared_ptr<backupsapp::BackupController> backups;
    std::optional<bool> recovered; // the launch recovery's answer, once it ran
    std::shared_ptr<displayapp::AppModel> model;
    std::shared_ptr<input::InputController> input;
    std::shared_ptr<audioapp::AudioModel> audio;
    std::unique_ptr<seams::ShellWindow> window;
    std::uint64_t ownWindowID = 0; // the main window in the simulated window server
    std::unique_ptr<seams::ShellWindow> drawer;
    std::unique_ptr<seams::ShellWindow> desk;
    std::shared_ptr<desk::DeskModel> deskModel;
    std::shared_ptr<desk::SimulatedSystemSettings> systemSettings;
    std::unique_ptr<seams::ShellWindow> systemSettingsWindow;
    int systemSettingsPID = 0; // the run of System Settings that owns its window
    bool guideMode = false, guideReturnsToDrawer = false, regularActivation = false;
    // The permission guide hid the drawer or the main window as it began: it comes back when
    // the guide ends, however it ends.
    bool guideHidSomething = false;
    std::shared_ptr<DrawerWindowReader::Reader> reader;
    std::map<Feature, std::function<void(bool)>> engines;
    std::map<Feature, bool> engineOn;
    runtime::Subscription featuresWatch;
    // The setup progress, watched so that engines follow its step and parked features.
    runtime::Subscription setupWatch;
    // Every model's settings, watched for the save bar.
    std::vector<runtime::Subscription> settingsWatch;
    std::unique_ptr<quendalkit::AutoSwitchTimer> autoSwitch;
    bool settingsChangeQueued = false;
    runtime::Subscription switchWatch;
    runtime::CancelHandle windowTimer;
    bool launched = false;
    bool quitting = false;
    std::shared_ptr<tv::AddTVSheets> addTVSheets; // none until the app sets its TV desk's services
    // What the backup pages ask of the shell: connected gear and the update check. Last, so
    // the watches go before the models they watch.
    std::shared_ptr<backupsapp::ConnectedGear> gear;
    std::vector<runtime::Subscription> gearWatch;
    std::shared_ptr<backupsapp::BackupUpdates> backupUpdates;
    runtime::Subscription backupUpdatesWatch;
    std::function<void(const std::filesystem::path&)> sharedSetupOpener;
};

namespace wiring {

// The shared objects of this process (none before configure and after reset).
std::unique_ptr<Shared::State>& slot();
// Notes a start-up or quit step in the trace.
void note(std::string step);

// Lists the main window as this app's focused window in the simulated window server; its id
// there (ScreenMapping.cpp).
std::uint64_t registerOwnWindow(seams::ShellWindow& window);

// Whether a window that can show the automatic-switch question is open (ShellWindows.cpp).
bool switchQuestionHasHost();
// The user closed the window that showed the automatic-switch question: that answers "stay"
// (ShellWindows.cpp).
void staysWhenTheQuestionLosesItsWindow();

// Stores a shared setup's display preset through the display model: the stored name, none when
// it could not be stored (VennickWiring.cpp).
std::optional<std::string> addVennickDisplayPreset(const std::string& name, const std::string& displayKey,
                                                   const std::map<std::string, std::int64_t>& values,
                                                   const support::UUID& id);
// Removes a display preset a take stored, by its id when known; true once it is gone.
bool removeVennickDisplayPreset(const vennickapp::PlacedDisplayPreset& preset);
// Connects the venue controller just made to the venue state, the share sessions and the
// shared-setup opener (VenueWiring.cpp).
void connectVenue(Shared::State& s);
// Puts each feature's engine in place, unless one was set before (FeaturesWiring.cpp).
void registerFeatureEngines(Shared::State& s);

} // namespace wiring

} // namespace shell
