#pragma once
// One run of the shell: what it is made from (its setup), its models, made in one order and
// ended in the reverse (Wiring/SharedState.h), its windows (the main window, the drawer, the
// desk, the permission guide) and its start-up and quit. main and the tests' fixture own it; the
// makings (Wiring/) capture the run, so a hook reaches its own run's objects, never another's.
// Shared (Shared.h) is a thin face over the newest run (the process's slot of it), for the tests.
//
//     auto run = std::make_shared<Run>(setup);
//     run->launch();
//     run->showWindow(AppPage::features(), true);
//     run->confirm("Delete “Home”?", "It cannot be undone.", "Delete", [] { ... });
//     run->quit();

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Quendal/Shell/Shared.h"

namespace shell {

namespace wiring {
enum class Stage : int;
}

class Run : public std::enable_shared_from_this<Run> {
  public:
    using Setup = Shared::Setup;
    using State = Shared::State;

    // Makes nothing yet: the models are made when first asked for. The newest run is the one
    // the Shared face forwards to, until it goes. Made with std::make_shared: the work it posts
    // to a later turn holds it weakly, and does nothing once it has gone.
    explicit Run(Setup setup);
    // Ends what is left of the run (end()).
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The run the Shared face forwards to: the newest one alive, none when there is none.
    static Run* current();
    // A run with nothing in it, never current: what the face forwards to when no run is.
    static Run& ended();
    // The current run, else the ended one: what the Shared face and the tests' calls of the
    // wiring's makers forward to.
    static Run& face();

    // Ends every object of the run, in the reverse of the order of making (the end of the quit
    // path; tests). After it every call but trace() and made() throws NoShellRun.
    void end();
    // The models made so far in this run, by name, in the order they were made.
    std::vector<std::string> made();

    // ---- the models and what they are made from
    const seams::ShellEnvironment& environment();
    const std::filesystem::path& dataDirectory();
    // The main window with the add-a-TV sheet.
    void addTV();
    // Whether a data folder was given to this run (the setup's, or QUENDAL_DATA_DIR): it then
    // holds the display files and the shared-setup files too.
    bool dataDirectoryGiven();
    // The display files' folder: "Pellowrand" in the data folder when that was given, else
    // beside it. The display model and the backups share it.
    std::filesystem::path displayDirectory();
    // The demo Mac of this run.
    DemoMac& demoMac();
    // Where the demo Mac's disk is (known before it is made).
    std::filesystem::path macRoot();
    // The file of the demo Mac's user defaults, where the setup hands none: "defaults.json" on
    // the Mac's disk when a data folder was given (each such folder a Mac of its own), else
    // "Quendal/defaults.json" in the person's configuration folder (XDG_CONFIG_HOME, else
    // ~/.config), where the plain run has always kept them.
    std::filesystem::path userDefaultsFile();
    // The home folder of the demo Mac's person on its disk ("/Users/desk" there), made when missing:
    // where the app's open and save panels start unless a folder of the person's own is theirs.
    std::filesystem::path personHome();
    // `relative` inside the person's home when it is a folder there, else the home itself.
    std::filesystem::path personFolder(const std::filesystem::path& relative);
    // The main window's open or save panel, answered before it returns (none: cancelled, or no
    // main window, or no Qt application to show it in).
    std::optional<std::filesystem::path> openPanelNow(viewkit::OpenPanelRequest request);
    std::optional<std::filesystem::path> savePanelNow(viewkit::SavePanelRequest request);
    quendalkit::FeatureStore& features();
    seams::WindowNav& nav();
    // What loading recipes.json found at start-up (none before startRecipes).
    const std::optional<quendalkit::RecipeFileStore::Loaded>& recipesLoad();
    // The recipe store every page works with (recipes.json in the data folder), with the
    // surfaces the shell has so far registered and the typing-language apply hook.
    quendalkit::RecipeStore& recipes();
    // The save bar over the recipe store, started when made.
    quendalkit::SaveBarController& saveBar();
    // The saved copies (presets.json in the data folder), made after the recipe store it
    // finishes or rolls back a half-done edit with.
    quendalkit::PresetLibrary& presets();
    // The keyboard input sources and the per-recipe typing language, started when made.
    recipesapp::TypingLanguageController& typingLanguage();
    // The sharing venue's records and calls as the pages see them; empty, with no calls, until
    // the venue client fills it.
    recipesapp::VenueState& venue();
    // The sharing venue's controller: the venue state, the client and the daily job. Made and
    // started by the recipes' start-up; venue() follows its records.
    vennickapp::VennickController& vennick();
    // The venue controller once start-up (or a first use) made it, else none: views that only
    // show what the venue holds do not make it themselves.
    std::shared_ptr<vennickapp::VennickController> vennickIfMade();
    onboarding::UpdateController& updates();
    // The first-run setup and what the app knows of its grants (onboarding.json in the data
    // folder), over the shell's shared objects, with the permission assistant's window beside
    // System Settings.
    onboarding::SetupController& setupController();
    // The setup controller once made, else none: what only reads it does not make it.
    onboarding::SetupController* setupControllerIfMade();
    // The live checks the setup controller runs (the chime among them).
    std::shared_ptr<onboarding::SetupChecks> setupChecks();
    // The backups: restore points and editing visits, over the settings files of the data and
    // display folders; its point queue runs the restore-point store.
    backupsapp::BackupController& backups();
    // The gear the backup pages find connected (the audio devices and the displays now), and
    // the update check as they use it.
    backupsapp::ConnectedGear& connectedGear();
    backupsapp::BackupUpdates& backupUpdates();
    // Documents the system hands over (files named on the command line, the desk's "Open in
    // Norvane…"): a file whose extension is exactly "norvane-backup" opens in the backups, a
    // shared-setup file goes to the take flow's opener; nothing opens after a failed recovery.
    void openDocuments(const std::vector<std::filesystem::path>& files);
    // Where shared-setup files go (none: they are not opened).
    void setSharedSetupOpener(std::function<void(const std::filesystem::path&)> opener);
    // The display model over the demo desk's displays and cameras (KVT_FAKE=1: the fake
    // transport); its registry is started when it is made.
    displayapp::AppModel& displayModel();
    // The key and mouse remapping controller over the demo desk (input.json in the data folder),
    // with its command list.
    input::InputController& input();
    // The audio model (audio.json) over the demo desk's audio hardware, with the real
    // system-output, microphone, input-pin and keep-alive engines and the driver installer
    // over the simulated Mac's disk; its device watch is started when it is made.
    audioapp::AudioModel& audio();
    // The window model (windows.json) over the simulated Mac's window server.
    windows::WindowModel& windowModel();
    // The clipboard history (clipboard.json and the Clipboard folder), its picker shown as a
    // floating panel centred on the screen under the pointer.
    clipboardapp::ClipboardController& clipboard();
    // The models the recipe pages' section reuse and saved-copy surfaces work over.
    recipesapp::ReuseModels reuseModels();
    recipesapp::PresetModels presetModels();

    // ---- windows
    // The main window, or none when it does not exist.
    seams::ShellWindow* window();
    // The permission assistant's guide mode: the drawer and the main window step aside and the
    // app takes the regular activation policy. Begin returns the frame of the window that
    // stepped aside (the drawer before the main window), none when neither was visible.
    std::optional<viewkit::Rect> beginPermissionGuide();
    // Leaves guide mode. `returnToApp` false: back to menu-bar-only activation; true: the
    // drawer comes back when the guide began there, else the main window on its page.
    void endPermissionGuide(bool returnToApp);
    bool inPermissionGuide();
    bool regularActivation(); // shown in the Dock and able to own key windows
    // The window system the shell shows its windows with; none in a windowless shell.
    seams::WindowSystem* windowSystem();
    // Opens the main window (creating it when needed) on `page`, or on its current page when
    // none is given, and brings it in front; `activate` also activates the application and
    // makes the window key. An open drawer is closed.
    void showWindow(std::optional<seams::AppPage> page = std::nullopt, bool activate = true);
    // Forgets the selected recipe, shows the main window on the recipes page and presents the
    // new-recipe sheet for the gear connected now.
    void newRecipe();
    // The gear connected now, read again on every call; none before the recipes have started.
    std::vector<quendalkit::DeviceSignature> gear();
    // Brings the main window forward and asks on it, in a sheet alert, whether to go ahead:
    // `title` as message text, `message` as informative text, "Cancel" (which answers Return)
    // and then `action` (no key answers it). Runs `perform` only when the action button ends
    // the alert. Without a main window nothing is shown and `perform` never runs.
    void confirm(std::string title, std::string message, std::string action, std::function<void()> perform);

    // The simulated desk (the Mac around the app, not part of it), opened in front.
    void showDesk();
    // The desk's model, made at the first call: it puts back the desk's choices of the last run
    // (gear left unplugged, shares decided by hand), so the app calls it before it starts.
    std::shared_ptr<desk::DeskModel> deskModel();
    seams::ShellWindow* desk();
    // Opens a link the way the simulated Mac's workspace does: "x-apple.systempreferences:"
    // links turn the simulated System Settings to their pane and bring its window in front
    // (launching the app when it does not run); others go to the main window's presenter.
    void openURL(const std::string& url);
    // The simulated System Settings' window, none until a settings link was opened.
    seams::ShellWindow* systemSettingsWindow();
    desk::SimulatedSystemSettings* systemSettings();
    // The simulated Mac's screens on the real ones, laid out as the display page's cover
    // windows are (one real screen each while there are enough, else side by side on the
    // primary); empty in a windowless shell or one whose window system knows no screens.
    seams::ScreenMapping screenMapping();
    // A window of the window system that also stands in the simulated window server's list as
    // a window of `pid` on `layer`, for as long as it lives; none in a windowless shell.
    std::unique_ptr<seams::ShellWindow> makeListedWindow(seams::WindowRequest request, int pid, std::int64_t layer = 0);
    // Selects the app's bundle in a Finder window (noted in the shell's log).
    void revealAppBundle();
    // Selects a file in the file manager: a request to the workspace, which the running app
    // also hands to this desktop's file manager; `answered` (may be empty) hears whether it was shown.
    void revealFile(const std::filesystem::path& file, std::function<void(bool shown)> answered = nullptr);

    seams::ShellWindow* drawer();
    void openDrawer();
    void closeDrawer();
    void toggleDrawer();
    std::weak_ptr<DrawerWindowReader::Reader> drawerReader();

    // The root views of the two windows (with their environment objects).
    viewkit::Element mainWindowContent();
    viewkit::Element drawerContent();
    viewkit::Size mainWindowSize();

    // ---- start-up and quit
    // The whole start-up, in order: recovery of an interrupted restore, recipes, updates,
    // features, setup, then the main window 0.8 s later when the setup has steps to show (or
    // KVT_DEBUG_WINDOW is "1"). False when the recovery failed: then the launch alert was shown,
    // nothing that reads settings was started, and the app is to exit with a failure.
    bool launch();
    // Puts back what an interrupted restore's journal holds, before any model reads settings;
    // true when there was nothing to do or it worked. Runs once; later calls repeat its answer.
    bool recoverInterruptedRestore();
    void startRecipes();
    // The TV tools' working folders that a fetch left when the app was killed on the way go;
    // our own copy of the tools stays.
    void clearTVWorkingFolders();
    // The folders of restore points a killed run left half written go (at launch).
    void clearUnfinishedRestorePoints();
    // The temporary files that a write of the app's settings, killed on the way, left beside
    // them go: in the data folder, its clipboard folder and the display files' folder, by the
    // atomic write's exact pattern (in the display folder, of its JSON files only). Run while
    // the launch holds the data folder, before any model writes.
    void clearWriteTemporaries();
    void startFeatures();
    void startSetup();
    // Asks the event loop to end (the quit path runs once it has).
    void requestQuit();
    // The quit path, in order; then the shared objects go.
    void quit();
    // Ends the keyboard edit under way on a slider of any window (a value stepped with keys less
    // than a pause ago), as its pause would: the quit path and every flush of the save bar (a
    // switch, a new recipe, a take, leaving a window) run it first.
    void endPendingKeyEdits();
    // Every start-up and quit step run so far, in order ("recipes.load", "updates.start", ...).
    const std::vector<std::string>& trace();

    // Switches a feature's engine on or off; the shell calls it at start and whenever the
    // enabled features change. Each feature's issue registers its engine here.
    void setFeatureEngine(quendalkit::Feature feature, std::function<void(bool on)> engine);
    // Whether the engine of `feature` may run now (enabled, and engines start in this process).
    bool featureAllowed(quendalkit::Feature feature);
    // Watches every model's settings and notes each change with the save bar (once per turn
    // of the main queue).
    void watchSettings();
    // The save bar's end of an editing visit (the main window or the drawer closed, quit).
    void noteLeaving();
    // Whether the setup has steps to show; true until the onboarding records its progress.
    bool setupHasStepsToShow();

    // ---- for the wiring (Wiring/, ShellWindows.cpp)
    // The run's objects, refused with NoShellRun (naming `asked`) once the run has ended.
    State& state(const char* asked = "the shell");
    // The run's objects with every stage up to `stage` made, in the order of Stage (the ones not
    // made yet are made here). Refused with MadeOutOfOrder when the making of a stage asks for
    // one at or after its own.
    State& made(wiring::Stage stage);
    // Notes a start-up or quit step in the trace.
    void note(std::string step);
    // The run's objects while it has them, else none (what only reads them, or a hook that
    // runs after the end, asks this).
    State* live() { return state_.get(); }
    // What each stage is called ("the audio model"), and its end.
    static const char* nameOfStage(wiring::Stage stage);
    using StageEnd = void (*)(Shared::Models&);
    static StageEnd endOfStage(wiring::Stage stage);

    static constexpr double windowDelaySeconds = Shared::windowDelaySeconds;
    static constexpr double engineStopSeconds = Shared::engineStopSeconds;
    static constexpr double workersEndSeconds = Shared::workersEndSeconds;
    static constexpr const char* recoveryFailedTitle = Shared::recoveryFailedTitle;

  private:
    struct Ended {};
    explicit Run(Ended);

    // Each stage's making, in its feature's file in Wiring/: it makes the stage's objects from
    // the setup, the Mac and the stages above it (made() runs them in the order of Stage).
    struct Making;
    static std::span<const Making> makings();
    static const Making& makingOf(wiring::Stage stage);
    void makeUpdates(State& s);
    void makeMac(State& s);
    void makeBackups(State& s);
    void makeFeatures(State& s);
    void makeAudio(State& s);
    void makeWindowModel(State& s);
    void makeInput(State& s);
    void makeDisplay(State& s);
    void makeClipboard(State& s);
    void makeRecipeStore(State& s);
    void makeTypingLanguage(State& s);
    void makeSaveBar(State& s);
    void makePresets(State& s);
    void makeConnectedGear(State& s);
    void makeBackupUpdates(State& s);
    void makeSetupChecks(State& s);
    void makeSetupController(State& s);
    void makeVennick(State& s);

    // The run's objects, none once it has ended.
    std::unique_ptr<State> state_;
    // Every start-up and quit step run so far, kept after the end.
    std::vector<std::string> trace_;
};

} // namespace shell
