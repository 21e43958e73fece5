#pragma once
// The one owner of the first-run setup and of what the app knows about its grants: the stored
// setup progress (onboarding.json), the last reading of every permission, the permission
// assistant's flow, skipping and parking features, and the check after an update. Every change
// of the progress goes through one path that saves the whole record at once.
//
// Main queue only; objectChanged fires after every change of its published state, the stored
// progress included. Made from what it uses (SetupController::Services), so a test can give it
// the demo desk's real checker and probe and record what it asks of the shell and the guide.
//
// The work is done by four parts, each in a file of its own, over the controller's services and
// stored progress: SetupGrants (the grant readings, what features need, the permission
// assistant), SetupFlows (the setup's steps), SetupCheckRunner (the optional checks) and
// SetupRenewal (the check after an update, parking, and asking again for lapsed grants).

#include "Quendal/Onboarding/MacServices.h"
#include "Quendal/Onboarding/OnboardingShell.h"
#include "Quendal/Onboarding/SetupCheckRunner.h"
#include "Quendal/Onboarding/SetupField.h"
#include "Quendal/Onboarding/SetupFlows.h"
#include "Quendal/Onboarding/SetupGrants.h"
#include "Quendal/Onboarding/SetupRenewal.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellEnvironment.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Onboarding/SetupCheckRun.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "QuendalKit/Onboarding/StarterPlan.h"
#include "QuendalKit/Onboarding/TasteTest.h"
#include "QuendalKit/Permission.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/Date.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::defaults {
class UserDefaults;
}
namespace platform::system {
class SystemInfo;
}
namespace platform::processes {
class ChildProcesses;
}
namespace audioapp {
class AudioModel;
}

namespace onboarding {

class SetupChecks;

class SetupController : public runtime::ObservableObject, public std::enable_shared_from_this<SetupController> {
  public:
    // The assistant window as the controller drives it.
    struct Guide {
        std::function<void()> show;
        std::function<void()> stop;
        std::function<void()> placeBesideSettingsOnce;
    };
    // What the controller asks of the shell.
    struct ShellSeam {
        std::function<seams::AppPage()> page;        // the page the main window shows
        std::function<void(seams::AppPage)> setPage; // with the shell's page-change handling
        std::function<void(std::optional<seams::AppPage>, bool activate)> showWindow;
        std::function<void(bool returnToApp)> endPermissionGuide;
        std::function<bool()> windowKeyAndAppActive;
        std::function<void()> noteLeaving; // the save bar's end of an editing visit
        std::function<void()> quit;        // the normal quit path
    };
    // The places where the user gives a grant.
    struct Places {
        std::function<void(const std::string& url)> openURL; // the workspace's open-URL
        std::function<void(quendalkit::Permission)> prompt;  // the system prompt
        std::function<bool()> pasteAsksOnEachRead;           // the pasteboard's default behaviour
        std::function<void()> readPasteboardOnce;            // raises the paste prompt; the text is dropped
    };
    // Relaunching the app once its process is gone: the shell that runs the script, this
    // process's id and the bundle to open.
    struct Relaunch {
        std::shared_ptr<platform::processes::ChildProcesses> processes;
        std::function<long()> pid;
        std::function<std::string()> bundlePath;
    };
    struct Services {
        std::filesystem::path storeFile; // onboarding.json
        seams::ShellEnvironment environment;
        std::shared_ptr<platform::defaults::UserDefaults> defaults;
        std::shared_ptr<platform::system::SystemInfo> system;
        std::function<std::string()> build; // the running build
        std::shared_ptr<const quendalkit::PermissionChecking> checker;
        std::shared_ptr<quendalkit::TasteProbing> probe;
        std::shared_ptr<quendalkit::PermissionResetting> resetter;
        std::shared_ptr<SetupChecks> checks;   // the chime and the verified-audio flag; may be none
        audioapp::AudioModel* audio = nullptr; // switches, the capture start, the driver
        std::function<std::set<quendalkit::Feature>()> enabledFeatures;
        std::function<bool()> inputEnabled;     // the input controller's own switch
        std::function<bool()> clipboardEnabled; // the clipboard controller's own switch
        // The gear and starter-recipe steps: fresh device reads, the scan of this Mac, the
        // recipe names taken, and applying a plan under a name.
        std::function<runtime::Task<void>()> readGear;
        std::function<quendalkit::GearScan()> scan;
        std::function<std::vector<std::string>()> recipeNames;
        std::function<void(const quendalkit::StarterPlan&, const std::set<std::string>& accepted,
                           const std::string& name)>
            applyPlan;
        Guide guide;
        ShellSeam shell;
        Places places;
        Relaunch relaunch;
        // The Mac the setup's pages copy to and send the fit report over.
        MacServices mac;
        // The shell's shared objects and routines the setup's pages reach (every hook filled).
        OnboardingShell onboarding;
    };

    static constexpr const char* welcomedKey = "gg.varn.norvane.welcomed";
    static constexpr const char* couldNotClearNote =
        "Norvane couldn’t clear the old grant. Turn its switch off, then on again.";
    static constexpr const char* chimeMissedNote =
        "The chime didn’t get through. Check your current output and the permission switch, then try again.";
    static constexpr const char* relaunchFailedNote = "Quit and reopen Norvane to finish applying this permission.";
    static constexpr const char* relaunchScript =
        "while /bin/kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open \"$2\"";
    static constexpr const char* relaunchName = "norvane-reopen";
    static constexpr runtime::Duration auditDeadline = std::chrono::seconds(6);
    static constexpr runtime::Duration chimeCheckDeadline = std::chrono::seconds(8);

    // The app's controller is made by the shell's onboarding wiring, over its shared objects.
    static std::shared_ptr<SetupController> make(Services services);
    // Cancels what the controller and its parts have running (before the shell lets it go).
    void stopWork();

    // ---- published state
    const quendalkit::SetupProgress& progress() const { return progress_; }
    void setProgress(quendalkit::SetupProgress progress);
    const std::map<quendalkit::Permission, quendalkit::PermissionStatus>& states() const { return grants_.states(); }
    bool working() const { return working_; }
    // The last write of onboarding.json failed: the setup's progress holds for this run only.
    bool saveFailed() const { return saveFailed_; }
    std::optional<quendalkit::Feature> trying() const { return checks_.trying(); }
    bool auditing() const { return renewal_.auditing(); }
    bool renewalVisible() const { return renewal_.renewalVisible(); }
    std::optional<quendalkit::Permission> attemptedGrant() const { return grants_.attemptedGrant(); }
    const std::optional<std::string>& note() const { return grants_.note(); }
    bool checking() const { return checks_.checking(); }
    bool tasteStarted() const { return checks_.tasteStarted(); }
    const std::set<quendalkit::Feature>& diagnosticTargets() const { return checks_.diagnosticTargets(); }
    bool audioCheckRunning() const { return grants_.audioCheckRunning(); }
    bool inputRestartRequested() const { return grants_.inputRestartRequested(); }
    std::optional<quendalkit::Permission> waitingForSwitchOff() const { return grants_.waitingForSwitchOff(); }

    const Guide& guide() const { return services_.guide; }
    const MacServices& mac() const { return services_.mac; }
    const seams::ShellEnvironment& environment() const { return services_.environment; }
    const OnboardingShell& onboarding() const { return services_.onboarding; }
    // The System Settings links opened without an open-URL seam, in order.
    const std::vector<std::string>& openedURLs() const { return grants_.openedURLs(); }

    // ---- derived
    quendalkit::SetupStep step() const { return progress_.step; }
    bool showsSetup() const { return flows_.showsSetup(); }
    bool canAutoSwitch() const { return flows_.canAutoSwitch(); }
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>> proposed() const { return flows_.proposed(); }
    std::set<quendalkit::Feature> activeTargets() const { return flows_.activeTargets(); }
    std::vector<quendalkit::Permission> grants() const { return grants_.grants(); }
    std::vector<quendalkit::Feature> users(quendalkit::Permission permission) const {
        return grants_.users(permission);
    }
    bool isGranted(quendalkit::Permission permission) const { return grants_.isGranted(permission); }
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>>
    requirements(const std::set<quendalkit::Feature>& features) const {
        return grants_.requirements(features);
    }
    static std::vector<quendalkit::Permission> ordered(const std::set<quendalkit::Permission>& permissions) {
        return SetupGrants::ordered(permissions);
    }
    std::vector<quendalkit::Feature> parkedFeatures() const { return renewal_.parkedFeatures(); }
    // The grant that is due now in the setup's order; none when every grant is handled.
    std::optional<quendalkit::Permission> currentGrant() const { return grants_.currentGrant(); }
    std::set<quendalkit::Permission> parkedGrants() const { return renewal_.parkedGrants(); }
    bool updateCheckIncomplete() const { return renewal_.updateCheckIncomplete(); }

    // ---- launch and grants
    void beginLaunch() { flows_.beginLaunch(); }
    void refreshGrants() { grants_.refreshGrants(); }
    void reconcileSetupGrants() { flows_.reconcileSetupGrants(); }

    // ---- the permission assistant
    void presentPermission(quendalkit::Permission permission, bool repair, bool track, bool replace) {
        grants_.presentPermission(permission, repair, track, replace);
    }
    void continuePermissionAssistant() { grants_.continuePermissionAssistant(); }
    void pollPermissionAssistant() { grants_.pollPermissionAssistant(); }
    void runAssistantAudioCheck() { grants_.runAssistantAudioCheck(); }
    void finishPermissionAssistant() { grants_.finishPermissionAssistant(); }
    void suspendPermissionAssistant(bool returnToApp) { grants_.suspendPermissionAssistant(returnToApp); }
    void stopGuide() { grants_.stopGuide(); }
    void finishPermissionStep() { flows_.finishPermissionStep(); }
    bool needsPermissionRestart() const { return grants_.needsPermissionRestart(); }
    void restartForPermission() { grants_.restartForPermission(); }
    // Starts the shell that reopens the app from its bundle once this process has ended, then
    // quits; false (and the app runs on) when the shell cannot start.
    bool relaunch() { return grants_.relaunch(); }
    std::optional<quendalkit::Permission> nextAssistantGrant() const { return grants_.nextAssistantGrant(); }
    bool canReset(quendalkit::Permission permission) const { return grants_.canReset(permission); }

    // ---- skipping, parking, resuming
    void skip(quendalkit::Permission permission) { renewal_.skip(permission); }
    void park(quendalkit::Feature feature) { renewal_.park(feature); }
    bool prepareParkedTargets(quendalkit::Permission permission) { return renewal_.prepareParkedTargets(permission); }
    void continueParked(std::optional<std::set<quendalkit::Feature>> features = std::nullopt) {
        renewal_.continueParked(std::move(features));
    }

    // ---- gear and starter recipe
    void scanGear() { flows_.scanGear(); } // runs in a main-queue task; `working` while it awaits the device reads
    void showRecipe() { flows_.showRecipe(); }
    void choose(const std::string& id, bool on) { flows_.choose(id, on); }
    void applyRecipe() { flows_.applyRecipe(); }
    void finishSetup(seams::AppPage page) { flows_.finishSetup(page); }

    // ---- optional checks and the renewal
    void showTaste() { checks_.showTaste(); }
    void runTaste(bool force) { checks_.runTaste(force); }
    void renew() { renewal_.renew(); }
    void finishTaste() { checks_.finishTaste(); }
    void cancelTaste() { checks_.cancelTaste(); }
    void leaveRenewal() { renewal_.leaveRenewal(); }

    // ---- what waits for the setup to end
    // Something handed to the app while the setup stands in the main window in place of the
    // pages (a shared setup's take): the setup names it, and `open` runs on the main queue once
    // the setup no longer stands there, after what ended it. With `file` (the document it was
    // read from) the document is also kept in the stored progress until then, so that a run after
    // a quit or the setup's own restart holds it again; the same file handed twice waits once.
    void holdUntilSetupEnds(std::string name, std::function<void()> open,
                            std::optional<std::filesystem::path> file = std::nullopt);
    // The documents an earlier run left waiting in the stored progress: held again, and each
    // given to `open` once the setup no longer stands (at once when it does not now).
    void holdStoredFiles(std::function<void(const std::filesystem::path&)> open);
    const std::vector<std::string>& heldForSetup() const { return heldNames_; }
    // What the stored progress keeps of the waiting files, so that it always fits its file:
    // beyond these (or a path longer than any the system gives), a file waits for this run only.
    static constexpr std::size_t maxStoredWaitingFiles = 32;
    static constexpr std::size_t maxStoredPathBytes = 4096;

    // The running build's check after an update, while it runs.
    const runtime::TaskHandle& run() const { return run_; }

  private:
    // The parts work over the controller's services and its stored progress.
    friend class SetupGrants;
    friend class SetupFlows;
    friend class SetupCheckRunner;
    friend class SetupRenewal;

    explicit SetupController(Services services);
    // Every change of the progress: the whole record is saved, then observers are told.
    template <class F> void change(F&& f) {
        f(progress_);
        saveFailed_ = !store_.save(progress_);
        objectChanged.emit();
    }

    Services services_;
    quendalkit::JSONStore<quendalkit::SetupProgress> store_;
    quendalkit::TasteTest taste_;
    quendalkit::SetupProgress progress_;
    // Set while the assistant's request or the gear scan awaits its work.
    SetupField<bool> working_{this, false};
    SetupField<bool> saveFailed_{this, false};
    // The check after an update, or the assistant's request.
    runtime::TaskHandle run_;
    SetupGrants grants_{*this};
    SetupFlows flows_{*this};
    SetupCheckRunner checks_{*this};
    SetupRenewal renewal_{*this};
    // Opens what waits once the setup no longer stands (made with the first hold).
    void watchHeld();
    // What waits for the setup to end (with its stored file, if any), and the watch that opens
    // it then.
    std::vector<std::function<void()>> held_;
    std::vector<std::string> heldNames_;
    std::vector<std::optional<std::string>> heldFiles_;
    runtime::Subscription heldWatch_;
    bool heldReleasing_ = false;
};

} // namespace onboarding
