#pragma once
// The one owner of the first-run setup and of what the app knows about its grants: the stored
// setup progress (onboarding.json), the last reading of every permission, the permission
// assistant's flow, skipping and parking features, and the check after an update. Every change
// of the progress goes through one path that saves the whole record at once.
//
// Main queue only; objectChanged fires after every change of its published state, the stored
// progress included. Made from what it uses (SetupController::Services), so a test can give it
// the demo desk's real checker and probe and record what it asks of the shell and the guide.

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Shell/ShellEnvironment.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Permission.h"
#include "QuendalKit/Onboarding/SetupCheckRun.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "QuendalKit/Onboarding/StarterPlan.h"
#include "QuendalKit/Onboarding/TasteTest.h"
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
#include <type_traits>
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

namespace shell {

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
        std::function<AppPage()> page;                  // the page the main window shows
        std::function<void(AppPage)> setPage;           // with the shell's page-change handling
        std::function<void(std::optional<AppPage>, bool activate)> showWindow;
        std::function<void(bool returnToApp)> endPermissionGuide;
        std::function<bool()> windowKeyAndAppActive;
        std::function<void()> noteLeaving;  // the save bar's end of an editing visit
        std::function<void()> quit;         // the normal quit path
    };
    // The places where the user gives a grant.
    struct Places {
        std::function<void(const std::string& url)> openURL;              // the workspace's open-URL
        std::function<void(quendalkit::Permission)> prompt;                // the system prompt
        std::function<bool()> pasteAsksOnEachRead;                         // the pasteboard's default behaviour
        std::function<void()> readPasteboardOnce;                          // raises the paste prompt; the text is dropped
    };
    // Relaunching the app once its process is gone: the shell that runs the script, this
    // process's id and the bundle to open.
    struct Relaunch {
        std::shared_ptr<platform::processes::ChildProcesses> processes;
        std::function<long()> pid;
        std::function<std::string()> bundlePath;
    };
    struct Services {
        std::filesystem::path storeFile;  // onboarding.json
        ShellEnvironment environment;
        std::shared_ptr<platform::defaults::UserDefaults> defaults;
        std::shared_ptr<platform::system::SystemInfo> system;
        std::function<std::string()> build;  // the running build
        std::shared_ptr<const quendalkit::PermissionChecking> checker;
        std::shared_ptr<quendalkit::TasteProbing> probe;
        std::shared_ptr<quendalkit::PermissionResetting> resetter;
        std::shared_ptr<SetupChecks> checks;       // the chime and the verified-audio flag; may be none
        audioapp::AudioModel* audio = nullptr;    // switches, the capture start, the driver
        std::function<std::set<quendalkit::Feature>()> enabledFeatures;
        std::function<bool()> inputEnabled;       // the input controller's own switch
        std::function<bool()> clipboardEnabled;   // the clipboard controller's own switch
        // The gear and starter-recipe steps: fresh device reads, the scan of this Mac, the
        // recipe names taken, and applying a plan under a name.
        std::function<runtime::Task<void>()> readGear;
        std::function<quendalkit::GearScan()> scan;
        std::function<std::vector<std::string>()> recipeNames;
        std::function<void(const quendalkit::StarterPlan&, const std::set<std::string>& accepted, const std::string& name)> applyPlan;
        Guide guide;
        ShellSeam shell;
        Places places;
        Relaunch relaunch;
    };

    static constexpr const char* welcomedKey = "gg.varn.norvane.welcomed";
    static constexpr const char* couldNotClearNote = "Norvane couldn’t clear the old grant. Turn its switch off, then on again.";
    static constexpr const char* chimeMissedNote =
        "The chime didn’t get through. Check your current output and the permission switch, then try again.";
    static constexpr const char* relaunchFailedNote = "Quit and reopen Norvane to finish applying this permission.";
    static constexpr const char* relaunchScript = "while /bin/kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open \"$2\"";
    static constexpr const char* relaunchName = "norvane-reopen";
    static constexpr runtime::Duration auditDeadline = std::chrono::seconds(6);
    static constexpr runtime::Duration chimeCheckDeadline = std::chrono::seconds(8);

    static std::shared_ptr<SetupController> make(Services services);
    // The app's one controller, over the shell's shared objects; made on first use.
    static SetupController& shared();
    // What the app's controller is made from: the shell's shared objects and the simulated Mac.
    static Services appServices();
    static bool hasShared();
    static void dropShared();

    // ---- published state
    const quendalkit::SetupProgress& progress() const { return progress_; }
    void setProgress(quendalkit::SetupProgress progress);
    const std::map<quendalkit::Permission, quendalkit::PermissionStatus>& states() const { return states_; }
    bool working() const { return working_; }
    std::optional<quendalkit::Feature> trying() const { return trying_; }
    bool auditing() const { return auditing_; }
    bool renewalVisible() const { return renewalVisible_; }
    std::optional<quendalkit::Permission> attemptedGrant() const { return attemptedGrant_; }
    const std::optional<std::string>& note() const { return note_; }
    bool checking() const { return checking_; }
    bool tasteStarted() const { return tasteStarted_; }
    const std::set<quendalkit::Feature>& diagnosticTargets() const { return diagnosticTargets_; }
    bool audioCheckRunning() const { return audioCheckRunning_; }
    bool inputRestartRequested() const { return inputRestartRequested_; }
    std::optional<quendalkit::Permission> waitingForSwitchOff() const { return waitingForSwitchOff_; }

    const Guide& guide() const { return services_.guide; }
    // The System Settings links opened without an open-URL seam, in order.
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // ---- derived
    quendalkit::SetupStep step() const { return progress_.step; }
    bool showsSetup() const;
    bool canAutoSwitch() const;
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>> proposed() const;
    std::set<quendalkit::Feature> activeTargets() const;
    std::vector<quendalkit::Permission> grants() const;
    std::vector<quendalkit::Feature> users(quendalkit::Permission permission) const;
    bool isGranted(quendalkit::Permission permission) const;
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>> requirements(const std::set<quendalkit::Feature>& features) const;
    static std::vector<quendalkit::Permission> ordered(const std::set<quendalkit::Permission>& permissions);
    std::vector<quendalkit::Feature> parkedFeatures() const;
    // The grant that is due now in the setup's order; none when every grant is handled.
    std::optional<quendalkit::Permission> currentGrant() const;
    std::set<quendalkit::Permission> parkedGrants() const;
    bool updateCheckIncomplete() const;

    // ---- launch and grants
    void beginLaunch();
    void refreshGrants();
    void reconcileSetupGrants();

    // ---- the permission assistant
    void presentPermission(quendalkit::Permission permission, bool repair, bool track, bool replace);
    void continuePermissionAssistant();
    void pollPermissionAssistant();
    void runAssistantAudioCheck();
    void finishPermissionAssistant();
    void suspendPermissionAssistant(bool returnToApp);
    void stopGuide();
    void finishPermissionStep();
    bool needsPermissionRestart() const;
    void restartForPermission();
    // Starts the shell that reopens the app from its bundle once this process has ended, then
    // quits; false (and the app runs on) when the shell cannot start.
    bool relaunch();
    std::optional<quendalkit::Permission> nextAssistantGrant() const;
    bool canReset(quendalkit::Permission permission) const;

    // ---- skipping, parking, resuming
    void skip(quendalkit::Permission permission);
    void park(quendalkit::Feature feature);
    bool prepareParkedTargets(quendalkit::Permission permission);
    void continueParked(std::optional<std::set<quendalkit::Feature>> features = std::nullopt);

    // ---- gear and starter recipe
    void scanGear();  // runs in a main-queue task; `working` while it awaits the device reads
    void showRecipe();
    void choose(const std::string& id, bool on);
    void applyRecipe();
    void finishSetup(AppPage page);

    // ---- optional checks and the renewal
    void showTaste();
    void runTaste(bool force);
    void renew();
    void finishTaste();
    void cancelTaste();
    void leaveRenewal();

    // The running build's check after an update, while it runs.
    const runtime::TaskHandle& run() const { return run_; }

  private:
    // A published field: a set that changes the value tells the controller's observers.
    template <class T> class Field {
      public:
        Field(SetupController* owner, T value) : owner_(owner), value_(std::move(value)) {}
        Field(const Field&) = delete;
        Field& operator=(const Field&) = delete;
        Field& operator=(T value) {
            if (!(value == value_)) {
                value_ = std::move(value);
                owner_->objectChanged.emit();
            }
            return *this;
        }
        void reset() { *this = T{}; }
        const T& get() const { return value_; }
        operator const T&() const { return value_; }
        const T* operator->() const { return &value_; }
        const auto& operator*() const { return *value_; }
        explicit operator bool() const
            requires(!std::is_same_v<T, bool>)
        {
            return static_cast<bool>(value_);
        }
        bool operator!() const { return !static_cast<bool>(value_); }
        template <class U> bool operator==(const U& other) const { return value_ == other; }

      private:
        SetupController* owner_;
        T value_;
    };

    explicit SetupController(Services services);
    template <class F> void change(F&& f) {
        f(progress_);
        (void)store_.save(progress_);
        objectChanged.emit();
    }
    void setStates(std::map<quendalkit::Permission, quendalkit::PermissionStatus> states);
    void refreshGrant(quendalkit::Permission permission);
    void afterGrantRead();
    void reconcileRenewedFeatures();
    bool isGranted(quendalkit::Permission permission, const std::map<quendalkit::Permission, quendalkit::PermissionStatus>& states) const;
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>> requirements(const std::set<quendalkit::Feature>& features, bool eq,
                                                                                 bool mic) const;
    std::set<quendalkit::Feature> enabledFeatures() const;
    bool clipboardPrivacy() const;
    void openPlace(quendalkit::Permission permission);
    void openSettingsLink(quendalkit::Permission permission);
    void completeFlow(quendalkit::Permission permission);
    static runtime::Task<void> requestTask(std::weak_ptr<SetupController> weak, quendalkit::PermissionFlow flow);
    static runtime::Task<void> scanTask(std::weak_ptr<SetupController> weak);
    static runtime::Task<void> tasteTask(std::weak_ptr<SetupController> weak, support::UUID token, bool force);
    static runtime::Task<void> chimeDeadline(std::weak_ptr<SetupController> weak);
    static runtime::Task<void> auditTask(std::weak_ptr<SetupController> weak);

    Services services_;
    quendalkit::JSONStore<quendalkit::SetupProgress> store_;
    quendalkit::TasteTest taste_;
    quendalkit::SetupProgress progress_;
    std::map<quendalkit::Permission, quendalkit::PermissionStatus> states_;
    Field<bool> working_{this, false};
    Field<std::optional<quendalkit::Feature>> trying_{this, std::nullopt};
    Field<bool> auditing_{this, true};
    Field<bool> renewalVisible_{this, false};
    Field<std::optional<quendalkit::Permission>> attemptedGrant_{this, std::nullopt};
    Field<std::optional<std::string>> note_{this, std::nullopt};
    Field<bool> checking_{this, false};
    Field<bool> tasteStarted_{this, false};
    Field<std::set<quendalkit::Feature>> diagnosticTargets_{this, {}};
    Field<bool> audioCheckRunning_{this, false};

    Field<bool> inputRestartRequested_{this, false};
    Field<std::optional<quendalkit::Permission>> waitingForSwitchOff_{this, std::nullopt};
    runtime::TaskHandle audioCheckTimeout_;
    bool beganLaunch_ = false;
    runtime::TaskHandle run_;
    runtime::TaskHandle tasteWork_;
    runtime::TaskHandle scanWork_;
    quendalkit::SetupCheckRun checkRun_;
    std::optional<support::Date> renewalShownAt_;
    std::vector<std::string> openedURLs_;
};

}  // namespace shell
