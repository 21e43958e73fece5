#pragma once
// The shell's shared objects and routines, a facade over the objects of one run (Shared::State,
// Wiring/SharedState.h). The models are made over the run's demo Mac (DemoMac.h) in one order
// (Stage): asking for one makes it and every model before it. They are kept until reset, which
// ends them in the reverse order; the pages receive them as environment objects. The start-up and quit routines run in
// the order the application needs (see Wiring/StartUpAndQuit.cpp); each feature's objects are made and connected in its
// own file in Wiring/.
//
//     Shared::configure({.windows = &windowSystem});
//     Shared::launch();
//     Shared::showWindow(AppPage::features(), true);
//     Shared::confirm("Delete “Home”?", "It cannot be undone.", "Delete", [] { ... });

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

    // Sets what the shared objects are made from; drops any made before. Every other call needs
    // it first: before it and after reset they throw NoShellRun, and nothing is made.
    static void configure(Setup setup);
    // Ends every shared object, in the reverse of the order of making (the end of the quit
    // path; tests).
    static void reset();
    // The steps of the last reset that were no object's own end, in the order they ran.
    static const std::vector<std::string>& endings();
    // The models made so far in this run, by name, in the order they were made (the order of
    // Stage in Wiring/SharedState.h, whichever was asked for first).
    static std::vector<std::string> made();

    // ---- shared objects
    static const seams::ShellEnvironment& environment();
    static const std::filesystem::path& dataDirectory();
    // The main window with the add-a-TV sheet.
    static void addTV();
    // The display files' folder: "Pellowrand" in the data folder when that was given (the
    // setup or QUENDAL_DATA_DIR), else beside it. The display model and the backups share it.
    static std::filesystem::path displayDirectory();
    // The demo Mac of this run.
    static DemoMac& world();
    // Where the demo Mac's disk is (known before it is made).
    static std::filesystem::path macRoot();
    // The data folder and the Mac's disk of a run made from `setup` in the environment `env`,
    // before it is made: the setup's, else QUENDAL_DATA_DIR and QUENDAL_MAC_ROOT as `env` holds
    // them, else the default data folder and "Simulated Mac" in the data folder.
    static std::filesystem::path dataDirectoryOf(const Setup& setup, const seams::ShellEnvironment& env);
    static std::filesystem::path macRootOf(const Setup& setup, const seams::ShellEnvironment& env);
    // The home folder of the demo Mac's person on its disk ("/Users/desk" there), made when missing:
    // where the app's open and save panels start unless a folder of the person's own is theirs.
    static std::filesystem::path personHome();
    // `relative` inside the person's home when it is a folder there, else the home itself.
    static std::filesystem::path personFolder(const std::filesystem::path& relative);
    // The main window's open or save panel, answered before it returns (none: cancelled, or no
    // main window, or no Qt application to show it in).
    static std::optional<std::filesystem::path> openPanelNow(viewkit::OpenPanelRequest request);
    static std::optional<std::filesystem::path> savePanelNow(viewkit::SavePanelRequest request);
    static quendalkit::FeatureStore& features();
    static seams::WindowNav& nav();
    // What loading recipes.json found at start-up (none before startRecipes).
    static const std::optional<quendalkit::RecipeFileStore::Loaded>& recipesLoad();
    // The recipe store every page works with (recipes.json in the data folder), with the
    // surfaces the shell has so far registered and the typing-language apply hook.
    static quendalkit::RecipeStore& recipes();
    // The save bar over the recipe store, started when made.
    static quendalkit::SaveBarController& saveBar();
    // The saved copies (presets.json in the data folder), made after the recipe store it
    // finishes or rolls back a half-done edit with.
    static quendalkit::PresetLibrary& presets();
    // The keyboard input sources and the per-recipe typing language, started when made.
    static recipesapp::TypingLanguageController& typingLanguage();
    // The sharing venue's records and calls as the pages see them; empty, with no calls, until
    // the venue client fills it.
    static recipesapp::VenueState& venue();
    // The sharing venue's controller: the venue state, the client and the daily job. Made and
    // started by the recipes' start-up; venue() follows its records.
    static vennickapp::VennickController& vennick();
    // The venue controller once start-up (or a first use) made it, else none: views that only
    // show what the venue holds do not make it themselves.
    static std::shared_ptr<vennickapp::VennickController> vennickIfMade();
    static onboarding::UpdateController& updates();
    // The first-run setup and what the app knows of its grants (onboarding.json in the data
    // folder), over the shell's shared objects, with the permission assistant's window beside
    // System Settings.
    static onboarding::SetupController& setupController();
    // The setup controller once made, else none: what only reads it does not make it.
    static onboarding::SetupController* setupControllerIfMade();
    // The live checks the setup controller runs (the chime among them).
    static std::shared_ptr<onboarding::SetupChecks> setupChecks();
    // The backups: restore points and editing visits, over the settings files of the data and
    // display folders; its point queue runs the restore-point store.
    static backupsapp::BackupController& backups();
    // The gear the backup pages find connected (the audio devices and the displays now), and
    // the update check as they use it.
    static backupsapp::ConnectedGear& connectedGear();
    static backupsapp::BackupUpdates& backupUpdates();
    // Documents the system hands over (files named on the command line, the desk's "Open in
    // Norvane…"): a file whose extension is exactly "norvane-backup" opens in the backups, a
    // shared-setup file goes to the take flow's opener; nothing opens after a failed recovery.
    static void openDocuments(const std::vector<std::filesystem::path>& files);
    // Where shared-setup files go (none: they are not opened).
    static void setSharedSetupOpener(std::function<void(const std::filesystem::path&)> opener);
    // The display model over the demo desk's displays and cameras (KVT_FAKE=1: the fake
    // transport); its registry is started when it is made.
    static displayapp::AppModel& model();
    // The key and mouse remapping controller over the demo desk (input.json in the data folder),
    // with its command list.
    static input::InputController& input();
    // The audio model (audio.json) over the demo desk's audio hardware, with the real
    // system-output, microphone, input-pin and keep-alive engines and the driver installer
    // over the simulated Mac's disk; its device watch is started when it is made.
    static audioapp::AudioModel& audio();
    // The window model (windows.json) over the simulated Mac's window server.
    static windows::WindowModel& windowModel();
    // The clipboard history (clipboard.json and the Clipboard folder), its picker shown as a
    // floating panel centred on the screen under the pointer.
    static clipboardapp::ClipboardController& clipboard();
    // The models the recipe pages' section reuse and saved-copy surfaces work over.
    static recipesapp::ReuseModels reuseModels();
    static recipesapp::PresetModels presetModels();

    // ---- windows
    // The main window, or none when it does not exist.
    static seams::ShellWindow* window();
    // The permission assistant's guide mode: the drawer and the main window step aside and the
    // app takes the regular activation policy. Begin returns the frame of the window that
    // stepped aside (the drawer before the main window), none when neither was visible.
    static std::optional<viewkit::Rect> beginPermissionGuide();
    // Leaves guide mode. `returnToApp` false: back to menu-bar-only activation; true: the
    // drawer comes back when the guide began there, else the main window on its page.
    static void endPermissionGuide(bool returnToApp);
    static bool inPermissionGuide();
    static bool regularActivation(); // shown in the Dock and able to own key windows
    // The window system the shell shows its windows with; none in a windowless shell.
    static seams::WindowSystem* windowSystem();
    // Opens the main window (creating it when needed) on `page`, or on its current page when
    // none is given, and brings it in front; `activate` also activates the application and
    // makes the window key. An open drawer is closed.
    static void showWindow(std::optional<seams::AppPage> page = std::nullopt, bool activate = true);
    // Brings the main window forward and asks on it, in a sheet alert, whether to go ahead:
    // `title` as message text, `message` as informative text, "Cancel" (which answers Return)
    // and then `action` (no key answers it). Runs `perform` only when the action button ends
    // the alert. Without a main window nothing is shown and `perform` never runs.
    // Forgets the selected recipe, shows the main window on the recipes page and presents the
    // new-recipe sheet for the gear connected now.
    static void newRecipe();
    // The gear connected now, read again on every call; none before the recipes have started.
    static std::vector<quendalkit::DeviceSignature> gear();
    static void confirm(std::string title, std::string message, std::string action, std::function<void()> perform);

    // The simulated desk (the Mac around the app, not part of it), opened in front.
    static void showDesk();
    // The desk's model, made at the first call: it puts back the desk's choices of the last run
    // (gear left unplugged, shares decided by hand), so the app calls it before it starts.
    static std::shared_ptr<desk::DeskModel> deskModel();
    static seams::ShellWindow* desk();
    // Opens a link the way the simulated Mac's workspace does: "x-apple.systempreferences:"
    // links turn the simulated System Settings to their pane and bring its window in front
    // (launching the app when it does not run); others go to the main window's presenter.
    static void openURL(const std::string& url);
    // The simulated System Settings' window, none until a settings link was opened.
    static seams::ShellWindow* systemSettingsWindow();
    static desk::SimulatedSystemSettings* systemSettings();
    // The simulated Mac's screens on the real ones, laid out as the display page's cover
    // windows are (one real screen each while there are enough, else side by side on the
    // primary); empty in a windowless shell or one whose window system knows no screens.
    static seams::ScreenMapping screenMapping();
    // A window of the window system that also stands in the simulated window server's list as
    // a window of `pid` on `layer`, for as long as it lives; none in a windowless shell.
    static std::unique_ptr<seams::ShellWindow> makeListedWindow(seams::WindowRequest request, int pid,
                                                                std::int64_t layer = 0);
    // Selects the app's bundle in a Finder window (noted in the shell's log).
    static void revealAppBundle();
    // Selects a file in the file manager: a request to the workspace, which the running app
    // also hands to this desktop's file manager; `answered` (may be empty) hears whether it was shown.
    static void revealFile(const std::filesystem::path& file, std::function<void(bool shown)> answered = nullptr);

    static seams::ShellWindow* drawer();
    static void openDrawer();
    static void closeDrawer();
    static void toggleDrawer();
    static std::weak_ptr<DrawerWindowReader::Reader> drawerReader();

    // The root views of the two windows (with their environment objects).
    static viewkit::Element mainWindowContent();
    static viewkit::Element drawerContent();
    static viewkit::Size mainWindowSize();

    // ---- start-up and quit
    // The whole start-up, in order: recovery of an interrupted restore, recipes, updates,
    // features, setup, then the main window 0.8 s later when the setup has steps to show (or
    // KVT_DEBUG_WINDOW is "1"). False when the recovery failed: then the launch alert was shown,
    // nothing that reads settings was started, and the app is to exit with a failure.
    static bool launch();
    // Puts back what an interrupted restore's journal holds, before any model reads settings;
    // true when there was nothing to do or it worked. Runs once; later calls repeat its answer.
    static bool recoverInterruptedRestore();
    static constexpr const char* recoveryFailedTitle = "Norvane could not finish recovering your settings";
    static void startRecipes();
    // The TV tools' working folders that a fetch left when the app was killed on the way go;
    // our own copy of the tools stays.
    static void clearTVWorkingFolders();
    // The folders of restore points a killed run left half written go (at launch).
    static void clearUnfinishedRestorePoints();
    // The temporary files that a write of the app's settings, killed on the way, left beside
    // them go: in the data folder, its clipboard folder and the display files' folder, by the
    // atomic write's exact pattern (in the display folder, of its JSON files only). Run while
    // the launch holds the data folder, before any model writes.
    static void clearWriteTemporaries();
    static void startFeatures();
    static void startSetup();
    static constexpr double windowDelaySeconds = 0.8;
    // How long the quit waits for the audio engines to stop and their queues to go idle, and
    // then for every other worker of the run to end, before the process ends.
    static constexpr double engineStopSeconds = 3.0;
    static constexpr double workersEndSeconds = 5.0;
    // Asks the event loop to end (the quit path runs once it has).
    static void requestQuit();
    // The quit path, in order; then the shared objects go.
    static void quit();
    // Ends the keyboard edit under way on a slider of any window (a value stepped with keys less
    // than a pause ago), as its pause would: the quit path and every flush of the save bar (a
    // switch, a new recipe, a take, leaving a window) run it first.
    static void endPendingKeyEdits();
    // Every start-up and quit step run so far, in order ("recipes.load", "updates.start", ...).
    static const std::vector<std::string>& trace();

    // Switches a feature's engine on or off; the shell calls it at start and whenever the
    // enabled features change. Each feature's issue registers its engine here.
    static void setFeatureEngine(quendalkit::Feature feature, std::function<void(bool on)> engine);
    // Whether the engine of `feature` may run now (enabled, and engines start in this process).
    static bool featureAllowed(quendalkit::Feature feature);
    // Watches every model's settings and notes each change with the save bar (once per turn
    // of the main queue).
    static void watchSettings();
    // The save bar's end of an editing visit (the main window or the drawer closed, quit).
    static void noteLeaving();
    // Whether the setup has steps to show; true until the onboarding records its progress.
    static bool setupHasStepsToShow();

    struct Models;
    struct State;

  protected:
    static State& state(const char* asked = "the shell");
};

} // namespace shell
