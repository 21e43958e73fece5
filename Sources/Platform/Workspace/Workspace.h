#pragma once
// The workspace of the simulated Mac: the running applications, which one is frontmost, and
// notifications when an application launches, quits or comes to the front.

#include "Runtime/Published.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {

using pid_t = int;

// How an application takes part in the user interface.
enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApp {
    pid_t pid = 0;
    std::optional<std::string> bundleIdentifier; // absent for tools without a bundle
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleURL; // file path of the bundle ("/Applications/X.app")
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool terminated = false;
    bool operator==(const RunningApp&) const = default;
};

// An application installed on the simulated Mac's disk.
struct InstalledApp {
    std::string path; // "/Applications/TextEdit.app"
    std::string bundleIdentifier;
    std::string displayName; // what a file browser shows for the path
    bool operator==(const InstalledApp&) const = default;
};

// A process the kernel knows, app or not: its parent and, for helpers an app launched through
// a system service, the process responsible for it.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 1;
    std::optional<pid_t> responsible; // absent: the process is responsible for itself
};

class Workspace {
  public:
    virtual ~Workspace() = default;
    virtual std::vector<RunningApp> runningApplications() const = 0; // in launch order
    virtual std::optional<RunningApp> frontmostApplication() const = 0;
    // The installed application with that bundle identifier, or none.
    virtual std::optional<InstalledApp> application(const std::string& bundleIdentifier) const {
        (void)bundleIdentifier;
        return std::nullopt;
    }
    // The application bundle at a path, or none when the path holds none (or one without an identifier).
    virtual std::optional<InstalledApp> applicationAt(const std::string& path) const {
        (void)path;
        return std::nullopt;
    }
    // Every application bundle on the disk, in the order they were put there.
    virtual std::vector<InstalledApp> installedApplications() const { return {}; }
    // The kernel's short process information: none for a pid that does not run.
    virtual std::optional<ProcessInfo> processInfo(pid_t pid) const {
        (void)pid;
        return std::nullopt;
    }
    // The process responsible for `pid` (itself when nothing else is); none when the system
    // offers no such lookup.
    virtual std::optional<pid_t> responsibleProcess(pid_t pid) const {
        (void)pid;
        return std::nullopt;
    }
    // The pid of this application.
    virtual pid_t ownPID() const;
    // Shows a file in the file manager: its folder opened with the file selected. `answered`
    // (may be empty) runs once with whether it was shown.
    virtual void revealFile(const std::string& path, std::function<void(bool shown)> answered = nullptr) {
        (void)path;
        if (answered) answered(false);
    }

    // Notifications, sent on the thread that changed the workspace.
    runtime::Signal<RunningApp> didLaunch;
    runtime::Signal<RunningApp> didTerminate;
    runtime::Signal<RunningApp> didActivate;
};

// Thread-safe. A launched application does not come to the front by itself (activate() it).
class SimulatedWorkspace final : public Workspace {
  public:
    static std::shared_ptr<SimulatedWorkspace> make();

    std::vector<RunningApp> runningApplications() const override;
    std::optional<RunningApp> frontmostApplication() const override;

    // Starts an application; its pid is assigned here. Returns it as running.
    RunningApp launch(std::optional<std::string> bundleIdentifier, std::optional<std::string> localizedName);
    // Brings a running application to the front; false when no such pid runs.
    bool activate(pid_t pid);
    // Launches (when none with that bundle runs) and activates; the demo's and tests' "switch to".
    RunningApp activate(const std::string& bundleIdentifier, const std::string& localizedName);
    // Changes how a running application takes part in the user interface (an app that shows
    // its windows takes the regular policy, one living in the menu bar the accessory one);
    // false when no such pid runs.
    bool setActivationPolicy(pid_t pid, ActivationPolicy policy);
    // Quits an application; the frontmost one quitting leaves no application in front.
    bool terminate(pid_t pid);

    std::optional<InstalledApp> application(const std::string& bundleIdentifier) const override;
    std::optional<InstalledApp> applicationAt(const std::string& path) const override;
    std::vector<InstalledApp> installedApplications() const override;
    // Puts an application on the disk (or replaces the one at its path).
    void install(InstalledApp app);
    // ---- process ancestry ----
    std::optional<ProcessInfo> processInfo(pid_t pid) const override;
    std::optional<pid_t> responsibleProcess(pid_t pid) const override;
    pid_t ownPID() const override;
    // Launches an application with its bundle path and policy; its parent is launchd (1).
    RunningApp launch(const RunningApp& app);
    // Starts a process that is not an application (a helper, a daemon): returns its pid.
    pid_t spawn(pid_t parent, std::optional<pid_t> responsible = std::nullopt);
    // Ends a process that is not an application.
    void exitProcess(pid_t pid);
    // Which pid this application runs as (tests and the demo place it among the apps).
    void setOwnPID(pid_t pid);
    // ---- the file manager ----
    // Records the request and hands it to this machine's desktop when one is set, which answers;
    // without one the simulated Mac's file manager shows it.
    void revealFile(const std::string& path, std::function<void(bool shown)> answered = nullptr) override;
    // The files asked to be revealed, oldest first.
    std::vector<std::string> revealedFiles() const;
    // Where reveal requests also go on this machine's desktop; the running app sets it, tests
    // and snapshots leave it unset so that nothing real is started. Called on the requesting
    // thread, outside the workspace's lock.
    using DesktopRevealer = std::function<void(const std::string& path, std::function<void(bool shown)> answered)>;
    void setDesktopReveal(DesktopRevealer reveal);

  private:
    SimulatedWorkspace() = default;
    mutable std::mutex lock_;
    std::vector<RunningApp> apps_;
    std::optional<pid_t> front_;
    std::vector<ProcessInfo> processes_; // every process but launchd, apps included
    std::optional<pid_t> ownPID_;
    pid_t nextPid_ = 400;
    std::vector<InstalledApp> installed_;
    std::vector<std::string> revealed_;
    DesktopRevealer desktopReveal_;
};

// The process's workspace (a simulated one unless another was installed).
std::shared_ptr<Workspace> sharedWorkspace();
// Installs `workspace` for the process; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<Workspace> installSharedWorkspace(std::shared_ptr<Workspace> workspace);

} // namespace platform::workspace
