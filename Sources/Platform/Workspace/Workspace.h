#pragma once
// The workspace of the simulated Mac: the running applications, which one is frontmost, and
// notifications when an application launches, quits or comes to the front.

#include "Runtime/Published.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {

using pid_t = int;

struct RunningApp {
    pid_t pid = 0;
    std::optional<std::string> bundleIdentifier; // absent for tools without a bundle
    std::optional<std::string> localizedName;
    bool operator==(const RunningApp&) const = default;
};

class Workspace {
  public:
    virtual ~Workspace() = default;
    virtual std::vector<RunningApp> runningApplications() const = 0; // in launch order
    virtual std::optional<RunningApp> frontmostApplication() const = 0;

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
    // Quits an application; the frontmost one quitting leaves no application in front.
    bool terminate(pid_t pid);

  private:
    SimulatedWorkspace() = default;
    mutable std::mutex lock_;
    std::vector<RunningApp> apps_;
    std::optional<pid_t> front_;
    pid_t nextPid_ = 400;
};

// The process's workspace (a simulated one unless another was installed).
std::shared_ptr<Workspace> sharedWorkspace();
// Installs `workspace` for the process; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<Workspace> installSharedWorkspace(std::shared_ptr<Workspace> workspace);

} // namespace platform::workspace
