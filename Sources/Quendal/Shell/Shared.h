#pragma once
// What a run of the shell is made from (Shared::Setup), and a thin face over the current run
// (Run.h) for the tests: each call forwards to the run in the process slot, the newest one made.
// The shell's own code holds its run and calls it; nothing below the shell reaches either.
//
//     Shared::configure({.windows = &windowSystem});   // a run, owned by the face
//     Shared::launch();
//     Shared::showWindow(AppPage::features(), true);

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/System/MainBundle.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/Seams/WindowSystem.h"
#include "Quendal/Shell/DemoMac.h"
#include "Quendal/Shell/DrawerWindowReader.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "ViewKit/Environment.h"

namespace quendalkit {
class FeatureStore;
class PresetLibrary;
class RecipeStore;
class SaveBarController;
} // namespace quendalkit
namespace clipboardapp {
class ClipboardController;
class PickerPanel;
} // namespace clipboardapp
namespace windows {
class WindowModel;
}
namespace backupsapp {
class BackupController;
class ConnectedGear;
class BackupUpdates;
} // namespace backupsapp
namespace recipesapp {
class TypingLanguageController;
class VenueState;
struct PresetModels;
struct ReuseModels;
} // namespace recipesapp
namespace displayapp {
class AppModel;
}
namespace vennickapp {
class VennickController;
}
namespace input {
class InputController;
}
namespace audioapp {
class AudioModel;
}

namespace desk {
class DeskModel;
class SimulatedSystemSettings;
} // namespace desk

namespace onboarding {
class GrantGuide;
class SetupChecks;
class SetupController;
class UpdateController;
} // namespace onboarding

namespace seams {
class WindowNav;
}

namespace shell {

// True for the pages the main window shows, false when the same view runs in the drawer.
using seams::isMainWindowKey;

// A shared object was asked for with no run of the shell: before Shared::configure or after
// Shared::reset. Nothing is made then (a shell made from the process's environment would read
// and write the user's own data folder).
class NoShellRun : public std::logic_error {
  public:
    explicit NoShellRun(const std::string& asked);
};

// The making of a model asked for a model made after it in the shell's one order of making
// (what a making runs may use only the models made before it).
class MadeOutOfOrder : public std::logic_error {
  public:
    MadeOutOfOrder(const char* making, const char* asked);
};

class Shared {
  public:
    struct Setup {
        std::shared_ptr<platform::defaults::UserDefaults> defaults; // none: the standard store
        std::shared_ptr<platform::system::SystemInfo> system;       // none: the process's
        std::filesystem::path dataDirectory;                        // empty: QUENDAL_DATA_DIR, else the default
        seams::WindowSystem* windows = nullptr;                     // none: no window is shown
        seams::ShellEnvironment environment;                        // the switches, as main read them
        std::function<void()> requestQuit;                          // ends the event loop
        // The running app's desk: audio devices run their IO on real-time threads and the
        // simulated user answers permission prompts with "Allow". Off (tests): IO runs only
        // when a test drives it, and prompts are denied unless the test says otherwise.
        bool liveDesk = false;
        // The simulated Mac's disk; empty: QUENDAL_MAC_ROOT, else "Simulated Mac" in the data folder.
        std::filesystem::path macRoot;
        // The run's URL session, asked when the demo Mac is made (the simulated web's); none,
        // or none given: the process's own.
        std::function<std::shared_ptr<platform::network::URLSession>()> session;
        // Sets the process-wide slots to the demo Mac once it is made, until it goes (main's
        // run and the tests' shells give installProcessSlots); none: the process's are left alone.
        std::function<std::unique_ptr<ProcessSlots>(DemoMac&)> processSlots;
        // The app's bundle: the run shows its version and build and reveals its folder (main
        // gives the one on the Mac's disk; none given: the bundle as built).
        platform::system::MainBundle bundle = platform::system::MainBundle::built();
    };

    // Ends the current run and makes a new one from `setup`, owned by the face until the next
    // configure. Every other call needs a run: with none, or once it has ended, they throw
    // NoShellRun, and nothing is made.
    static void configure(Setup setup);
    // Ends the current run's objects, in the reverse of the order of making (Run::end).
    static void reset();
    // The steps of the last reset that were no object's own end, in the order they ran.
    static const std::vector<std::string>& endings();
    // Runs `watch` just after each step of every ending from now on, once it is noted in the
    // endings (none: no more), so that a test sees what is still alive at that moment.
    static void watchEndings(std::function<void(const std::string& ended)> watch);
    // The models made so far in the current run, by name, in the order they were made (the
    // order of Stage in Wiring/SharedState.h, whichever was asked for first).
    static std::vector<std::string> made();

    // The data folder and the Mac's disk of a run made from `setup` in the environment `env`,
    // before it is made: the setup's, else QUENDAL_DATA_DIR and QUENDAL_MAC_ROOT as `env` holds
    // them, else the default data folder and "Simulated Mac" in the data folder.
    static std::filesystem::path dataDirectoryOf(const Setup& setup, const seams::ShellEnvironment& env);
    static std::filesystem::path macRootOf(const Setup& setup, const seams::ShellEnvironment& env);

    static constexpr const char* recoveryFailedTitle = "Norvane could not finish recovering your settings";
    // How long the main window waits after start-up when the setup has steps to show.
    static constexpr double windowDelaySeconds = 0.8;
    // How long the quit waits for the audio engines to stop and their queues to go idle, and
    // then for every other worker of the run to end, before the process ends.
    static constexpr double engineStopSeconds = 3.0;
    static constexpr double workersEndSeconds = 5.0;

    // Each forwards to the same call of the current run (Run.h says what it does).
    static const seams::ShellEnvironment& environment();
    static const std::filesystem::path& dataDirectory();
    static void addTV();
    static std::filesystem::path displayDirectory();
    static DemoMac& demoMac();
    static std::filesystem::path macRoot();
    static std::filesystem::path personHome();
    static std::filesystem::path personFolder(const std::filesystem::path& relative);
    static std::optional<std::filesystem::path> openPanelNow(viewkit::OpenPanelRequest request);
    static std::optional<std::filesystem::path> savePanelNow(viewkit::SavePanelRequest request);
    static quendalkit::FeatureStore& features();
    static seams::WindowNav& nav();
    static const std::optional<quendalkit::RecipeFileStore::Loaded>& recipesLoad();
    static quendalkit::RecipeStore& recipes();
    static quendalkit::SaveBarController& saveBar();
    static quendalkit::PresetLibrary& presets();
    static recipesapp::TypingLanguageController& typingLanguage();
    static recipesapp::VenueState& venue();
    static vennickapp::VennickController& vennick();
    static std::shared_ptr<vennickapp::VennickController> vennickIfMade();
    static onboarding::UpdateController& updates();
    static onboarding::SetupController& setupController();
    static onboarding::SetupController* setupControllerIfMade();
    static std::shared_ptr<onboarding::SetupChecks> setupChecks();
    static backupsapp::BackupController& backups();
    static backupsapp::ConnectedGear& connectedGear();
    static backupsapp::BackupUpdates& backupUpdates();
    static void openDocuments(const std::vector<std::filesystem::path>& files);
    static void setSharedSetupOpener(std::function<void(const std::filesystem::path&)> opener);
    static displayapp::AppModel& displayModel();
    static input::InputController& input();
    static audioapp::AudioModel& audio();
    static windows::WindowModel& windowModel();
    static clipboardapp::ClipboardController& clipboard();
    static recipesapp::ReuseModels reuseModels();
    static recipesapp::PresetModels presetModels();
    static seams::ShellWindow* window();
    static std::optional<viewkit::Rect> beginPermissionGuide();
    static void endPermissionGuide(bool returnToApp);
    static bool inPermissionGuide();
    static bool regularActivation();
    static seams::WindowSystem* windowSystem();
    static void showWindow(std::optional<seams::AppPage> page = std::nullopt, bool activate = true);
    static void newRecipe();
    static std::vector<quendalkit::DeviceSignature> gear();
    static void confirm(std::string title, std::string message, std::string action, std::function<void()> perform);
    static void showDesk();
    static std::shared_ptr<desk::DeskModel> deskModel();
    static seams::ShellWindow* desk();
    static void openURL(const std::string& url);
    static seams::ShellWindow* systemSettingsWindow();
    static desk::SimulatedSystemSettings* systemSettings();
    static seams::ScreenMapping screenMapping();
    static std::unique_ptr<seams::ShellWindow> makeListedWindow(seams::WindowRequest request, int pid,
                                                                std::int64_t layer = 0);
    static void revealAppBundle();
    static void revealFile(const std::filesystem::path& file, std::function<void(bool shown)> answered = nullptr);
    static seams::ShellWindow* drawer();
    static void openDrawer();
    static void closeDrawer();
    static void toggleDrawer();
    static std::weak_ptr<DrawerWindowReader::Reader> drawerReader();
    static viewkit::Element mainWindowContent();
    static viewkit::Element drawerContent();
    static viewkit::Size mainWindowSize();
    static bool launch();
    static bool recoverInterruptedRestore();
    static void startRecipes();
    static void clearTVWorkingFolders();
    static void clearUnfinishedRestorePoints();
    static void clearWriteTemporaries();
    static void startFeatures();
    static void startSetup();
    static void requestQuit();
    static void quit();
    static void endPendingKeyEdits();
    static const std::vector<std::string>& trace();
    static void setFeatureEngine(quendalkit::Feature feature, std::function<void(bool on)> engine);
    static bool featureAllowed(quendalkit::Feature feature);
    static void watchSettings();
    static void noteLeaving();
    static bool setupHasStepsToShow();

    struct Models;
    struct State;
};

} // namespace shell
