#include "Platform/Workspace/Workspace.h"

#include <algorithm>

namespace platform::workspace {

std::shared_ptr<SimulatedWorkspace> SimulatedWorkspace::make() {
    return std::shared_ptr<SimulatedWorkspace>(new SimulatedWorkspace());
}

std::vector<RunningApp> SimulatedWorkspace::runningApplications() const {
    std::lock_guard lock(lock_);
    return apps_;
}

std::optional<RunningApp> SimulatedWorkspace::frontmostApplication() const {
    std::lock_guard lock(lock_);
    if (!front_) return std::nullopt;
    for (const auto& app : apps_)
        if (app.pid == *front_) return app;
    return std::nullopt;
}

RunningApp SimulatedWorkspace::launch(std::optional<std::string> bundleIdentifier,
                                      std::optional<std::string> localizedName) {
    RunningApp app;
    {
        std::lock_guard lock(lock_);
        app = RunningApp{nextPid_++, std::move(bundleIdentifier), std::move(localizedName)};
        apps_.push_back(app);
    }
    didLaunch.emit(app);
    return app;
}

bool SimulatedWorkspace::activate(pid_t pid) {
    RunningApp app;
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(apps_.begin(), apps_.end(), [&](const RunningApp& a) { return a.pid == pid; });
        if (it == apps_.end()) return false;
        if (front_ == pid) return true;
        front_ = pid;
        app = *it;
    }
    didActivate.emit(app);
    return true;
}

RunningApp SimulatedWorkspace::activate(const std::string& bundleIdentifier, const std::string& localizedName) {
    std::optional<RunningApp> found;
    {
        std::lock_guard lock(lock_);
        for (const auto& a : apps_)
            if (a.bundleIdentifier == bundleIdentifier) {
                found = a;
                break;
            }
    }
    RunningApp app = found ? *found : launch(bundleIdentifier, localizedName);
    activate(app.pid);
    return app;
}

bool SimulatedWorkspace::terminate(pid_t pid) {
    RunningApp app;
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(apps_.begin(), apps_.end(), [&](const RunningApp& a) { return a.pid == pid; });
        if (it == apps_.end()) return false;
        app = *it;
        apps_.erase(it);
        if (front_ == pid) front_.reset();
    }
    didTerminate.emit(app);
    return true;
}

namespace {
std::mutex processLock;
std::shared_ptr<Workspace>& processWorkspace() {
    static std::shared_ptr<Workspace> workspace = SimulatedWorkspace::make();
    return workspace;
}
} // namespace

std::shared_ptr<Workspace> sharedWorkspace() {
    std::lock_guard lock(processLock);
    return processWorkspace();
}

std::shared_ptr<Workspace> installSharedWorkspace(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(processLock);
    auto previous = processWorkspace();
    processWorkspace() = workspace ? std::move(workspace) : SimulatedWorkspace::make();
    return previous;
}

std::optional<InstalledApp> SimulatedWorkspace::application(const std::string& bundleIdentifier) const {
    std::lock_guard guard(lock_);
    for (const auto& a : installed_)
        if (a.bundleIdentifier == bundleIdentifier) return a;
    return std::nullopt;
}

std::optional<InstalledApp> SimulatedWorkspace::applicationAt(const std::string& path) const {
    std::lock_guard guard(lock_);
    for (const auto& a : installed_)
        if (a.path == path && !a.bundleIdentifier.empty()) return a;
    return std::nullopt;
}

void SimulatedWorkspace::install(InstalledApp app) {
    std::lock_guard guard(lock_);
    for (auto& a : installed_) {
        if (a.path == app.path) {
            a = std::move(app);
            return;
        }
    }
    installed_.push_back(std::move(app));
}

} // namespace platform::workspace
